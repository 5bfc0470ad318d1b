// SPDX-License-Identifier: MIT
#include "host/common/drives.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "host/common/ascii.h"
#include "host/common/dos_grammar.h"
#include "host/host.h"
#include "host/common/working_directory.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

struct DriveTable {
    std::array<std::optional<Drive>, 26> drives;
    std::optional<char> fixedCurrent;
    std::vector<RejectedDrive> rejected;
    // The one drive that follows the working directory when it is rooted
    // at the host's root (SoleFollowerAtHostRoot), or 0: worked out when
    // the drives change, since every relative name asks for it.
    char soleFollower = 0;
};

DriveTable DefaultDrives();

DriveTable& Drives() {
    static DriveTable table = DefaultDrives();
    return table;
}

// 'a'..'z' and 'A'..'Z' to an index 0..25; -1 for anything else.
int IndexOf(char letter) { return IsAsciiLetter(letter) ? UpCase(letter) - 'A' : -1; }

char LetterAt(size_t index) { return static_cast<char>('A' + index); }

// Whether root holds path (the root itself or below it), and where below.
bool Holds(std::string_view root, std::string_view path, std::string_view* below) {
    if (root == "/") {
        *below = path.substr(1);
        return !path.empty() && path.front() == '/';
    }
    if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
    if (path.size() == root.size()) {
        *below = {};
        return true;
    }
    if (path[root.size()] != '/') return false;
    *below = path.substr(root.size() + 1);
    return true;
}

// The one drive that follows the working directory when it is rooted at the
// host's root: it holds every working directory, so no getcwd is needed to
// tell which drive is current (the default table). 0 otherwise.
char SoleFollowerAtHostRoot(const DriveTable& table) {
    char found = 0;
    for (size_t i = 0; i < table.drives.size(); ++i) {
        const std::optional<Drive>& d = table.drives[i];
        if (!d || d->currentDir) continue;
        if (found != 0 || d->root != "/") return 0;
        found = LetterAt(i);
    }
    return found;
}

// To be called whenever the drives change.
void Settle(DriveTable& table) { table.soleFollower = SoleFollowerAtHostRoot(table); }

DriveTable DefaultDrives() {
    DriveTable table;
    table.drives['C' - 'A'] = Drive{"/", std::nullopt};
    Settle(table);
    return table;
}

char FallbackLetter(const DriveTable& table) {
    if (table.drives['C' - 'A']) return 'C';
    for (size_t i = 0; i < table.drives.size(); ++i) {
        if (table.drives[i]) return LetterAt(i);
    }
    return 'C';
}

}  // namespace

void LoadDrives() {
    if (const char* spec = std::getenv("KESTRAVO_DRIVES")) ConfigureDrives(spec);
}

void SetDrive(char letter, Drive drive) {
    int index = IndexOf(letter);
    if (index < 0) return;
    while (drive.root.size() > 1 && drive.root.back() == '/') drive.root.pop_back();
    Drives().drives[static_cast<size_t>(index)] = std::move(drive);
    Settle(Drives());
}

void RemoveDrive(char letter) {
    int index = IndexOf(letter);
    if (index >= 0) Drives().drives[static_cast<size_t>(index)].reset();
    Settle(Drives());
}

void SetCurrentDrive(char letter) {
    int index = IndexOf(letter);
    if (index >= 0) Drives().fixedCurrent = LetterAt(static_cast<size_t>(index));
}

void ResetDrives() { Drives() = DefaultDrives(); }

void ConfigureDrives(std::string_view spec) {
    DriveConfig config = ParseDriveConfig(spec);
    DriveTable table = DefaultDrives();
    for (DriveMapping& m : config.drives) {
        table.drives[static_cast<size_t>(m.letter - 'A')] = Drive{std::move(m.root), std::nullopt};
    }
    // A C entry that was left out leaves no C: the letter is as unknown as
    // any other bad one, never silently at "/".
    for (const RejectedDrive& r : config.rejected) {
        if (r.letter == 'C') table.drives['C' - 'A'].reset();
    }
    table.rejected = std::move(config.rejected);
    Settle(table);
    Drives() = std::move(table);
}

const std::vector<RejectedDrive>& RejectedDrives() { return Drives().rejected; }

uint16_t MapDrive(char letter, const char* hostRoot) {
    int index = IndexOf(letter);
    if (index < 0) return RC_INVALIDDRIVE;
    std::optional<Drive>& slot = Drives().drives[static_cast<size_t>(index)];
    if (hostRoot == nullptr) {
        slot.reset();
        Settle(Drives());
        return 0;
    }
    RootCheck check = CheckDriveRoot(hostRoot);
    if (!check.reason.empty()) return RC_PATHNOTFOUND;
    slot = Drive{std::move(check.root), std::nullopt};
    Settle(Drives());
    return 0;
}

std::optional<Drive> FindDrive(char letter) {
    int index = IndexOf(letter);
    if (index < 0) return std::nullopt;
    return Drives().drives[static_cast<size_t>(index)];
}

const Drive* DriveOf(char letter) {
    int index = IndexOf(letter);
    if (index < 0) return nullptr;
    const std::optional<Drive>& drive = Drives().drives[static_cast<size_t>(index)];
    return drive ? &*drive : nullptr;
}

char DriveHolding(std::string_view hostPath, std::string_view* below) {
    const DriveTable& table = Drives();
    char letter = 0;
    size_t deepest = 0;
    for (size_t i = 0; i < table.drives.size(); ++i) {
        const std::optional<Drive>& d = table.drives[i];
        std::string_view under;
        if (!d || !Holds(d->root, hostPath, &under)) continue;
        if (letter != 0 && d->root.size() <= deepest) continue;
        deepest = d->root.size();
        letter = LetterAt(i);
        *below = under;
    }
    return letter;
}

WorkingPlace PlaceWorkingDirectory() {
    WorkingPlace place;
    const std::string* cwd = nullptr;
    if (uint16_t code = OperationWorkingDirectory(&cwd); code != 0) {
        place.code = code;
        return place;
    }
    place.cwd = *cwd;
    const DriveTable& table = Drives();
    size_t deepest = 0;
    for (size_t i = 0; i < table.drives.size(); ++i) {
        const std::optional<Drive>& d = table.drives[i];
        if (!d || d->currentDir) continue;
        std::string_view below;
        if (!Holds(d->root, place.cwd, &below)) continue;
        if (place.letter != 0 && d->root.size() <= deepest) continue;
        deepest = d->root.size();
        place.letter = LetterAt(i);
        place.relative.assign(below);
    }
    return place;
}

char CurrentDriveLetter(bool* onNoDrive) {
    if (onNoDrive != nullptr) *onNoDrive = false;
    const DriveTable& table = Drives();
    if (table.fixedCurrent) return *table.fixedCurrent;
    if (table.soleFollower != 0) return table.soleFollower;
    WorkingPlace place = PlaceWorkingDirectory();
    if (place.letter != 0) return place.letter;
    // A fallback drive with a current directory of its own stands there; one
    // that follows the working directory cannot, and relative names stay in
    // the working directory instead.
    char fallback = FallbackLetter(table);
    const std::optional<Drive>& drive = table.drives[static_cast<size_t>(fallback - 'A')];
    if (onNoDrive != nullptr) *onNoDrive = place.code == 0 && !(drive && drive->currentDir);
    return fallback;
}

uint16_t DriveDirectory(char letter, const Drive& drive, std::string& relative) {
    relative.clear();
    if (drive.currentDir) {
        dos::AddComponents(relative, *drive.currentDir, false);
        return 0;
    }
    WorkingPlace place = PlaceWorkingDirectory();
    if (place.code != 0) return place.code;
    // Only the drive that holds the working directory stands in it.
    if (place.letter == letter) relative = std::move(place.relative);
    return 0;
}

}  // namespace kestravo::host
