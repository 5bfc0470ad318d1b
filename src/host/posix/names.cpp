// SPDX-License-Identifier: MIT
#include "host/names.h"

#include <optional>

#include "host/common/drives.h"
#include "host/operation_scope.h"
#include "host/posix/recent.h"
#include "host/posix/resolve.h"
#include "kestravo.h"

namespace kestravo::host {

// The bounds of a scope count as host calls, so that nothing an entry learnt
// about a file (host/posix/recent.h) crosses into another scope; the lookups
// kept for an operation (host/names.h) are forgotten when it ends.
void BeginHostScope() { posix::CountCall(); }

void EndHostScope(bool outermost) {
    posix::CountCall();
    if (outermost) EndOutermostLookupScope();
}

uint16_t HostPathCode(std::string_view dosName) { return ExactHostPath(dosName).code; }

HostPath ResolveHostPath(std::string_view dosName) {
    ExactPath exact = ExactHostPath(dosName);
    return FindHostPath(exact, false);
}

bool SameHostPath(const std::string& a, const std::string& b) { return a == b; }

DosFullName ResolveDosName(std::string_view dosName) {
    DosFullName out;
    DosParts parts = SplitDosName(dosName, false);
    // A name in a working directory that lies on no drive has no DOS form.
    out.code = parts.code != 0 ? parts.code : parts.onNoDrive ? RC_PATHNOTFOUND : 0;
    if (out.code != 0) return out;
    const std::string_view relative = parts.relative();
    out.name.reserve(3 + relative.size());
    out.name += parts.letter;
    out.name += ":\\";
    for (char c : relative) out.name += c == '/' ? '\\' : c;
    return out;
}

int ViewDrive(char letter, std::string& root, std::string& directory) {
    std::optional<Drive> drive = FindDrive(letter);
    if (!drive) return -1;
    // A working directory that cannot be told leaves the drive at its root.
    if (DriveDirectory(letter, *drive, directory) != 0) directory.clear();
    for (char& c : directory) {
        if (c == '/') c = '\\';
    }
    root = drive->root;
    bool onNoDrive = false;
    if (CurrentDriveLetter(&onNoDrive) != letter) return 0;
    return onNoDrive ? 2 : 1;
}

uint16_t MapDriveLetter(char letter, const char* hostRoot) { return MapDrive(letter, hostRoot); }

bool DriveProblem(size_t index, std::string& text) {
    const std::vector<RejectedDrive>& rejected = RejectedDrives();
    if (index >= rejected.size()) return false;
    text = rejected[index].entry + ": " + rejected[index].reason;
    return true;
}

}  // namespace kestravo::host
