// SPDX-License-Identifier: MIT
// The exported boundary of the drive table: mapping a letter at run time and
// reading the table back for listings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "frame/operation.h"
#include "host/common/ascii.h"
#include "host/common/drives.h"
#include "kestravo_ext.h"

namespace {

// text into buf as a NUL-terminated string of at most cap - 1 characters.
void StoreText(char* buf, size_t cap, std::string_view text) {
    if (buf == nullptr || cap == 0) return;
    size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

int DriveInfo(char letter, char* root, size_t rootCap, char* dir, size_t dirCap) {
    namespace host = kestravo::host;
    if (!kestravo::IsAsciiLetter(letter)) return -1;
    const char upper = kestravo::UpCase(letter);
    std::optional<host::Drive> drive = host::FindDrive(upper);
    if (!drive) return -1;
    std::string relative;
    // A working directory that cannot be told leaves the drive at its root.
    if (host::DriveDirectory(upper, *drive, relative) != 0) relative.clear();
    for (char& c : relative) {
        if (c == '/') c = '\\';
    }
    StoreText(root, rootCap, drive->root);
    StoreText(dir, dirCap, relative);
    bool onNoDrive = false;
    if (host::CurrentDriveLetter(&onNoDrive) != upper) return 0;
    return onNoDrive ? 2 : 1;
}

int DriveProblem(int index, char* text, size_t cap) {
    const auto& rejected = kestravo::host::RejectedDrives();
    if (index < 0 || static_cast<size_t>(index) >= rejected.size()) return 0;
    const auto& r = rejected[static_cast<size_t>(index)];
    StoreText(text, cap, r.entry + ": " + r.reason);
    return 1;
}

}  // namespace

extern "C" {

// Each runs as one exported operation: under the library's lock, so that the
// table never changes under an operation of another thread.
KESTRAVO_API uint8_t kestravo_map_drive(char letter, const char* hostRoot) {
    return kestravo::ExportCode(
        [&] { return static_cast<uint8_t>(kestravo::host::MapDrive(letter, hostRoot)); });
}

KESTRAVO_API int kestravo_drive_info(char letter, char* root, size_t rootCap, char* dir,
                                     size_t dirCap) {
    return kestravo::Export(-1, [&] { return DriveInfo(letter, root, rootCap, dir, dirCap); });
}

KESTRAVO_API int kestravo_drive_problem(int index, char* text, size_t cap) {
    return kestravo::Export(0, [&] { return DriveProblem(index, text, cap); });
}

}  // extern "C"
