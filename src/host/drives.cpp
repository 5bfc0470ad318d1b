// SPDX-License-Identifier: MIT
#include "host/drives.h"

#include <array>
#include <cstring>

#include "host/posix_ops.h"
#include "host/resolve.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

// Keeps one process-wide table of up to 26 drives and a current letter, starting with C at "/".
// The setters and FindDrive reach it through Drives() and turn a letter into a slot with IndexOf;
// other characters change nothing and find no drive. The posix functions read the same table but
// speak in drive numbers and backslashes.
struct DriveTable {
    std::array<std::optional<Drive>, 26> drives;
    char current = 'C';
};

DriveTable DefaultDrives() {
    DriveTable table;
    table.drives['C' - 'A'] = Drive{"/", std::nullopt};
    table.current = 'C';
    return table;
}

DriveTable& Drives() {
    // Built on the first call, so a caller that runs during static initialization still finds a
    // filled table.
    static DriveTable table = DefaultDrives();
    return table;
}

// 'a'..'z' and 'A'..'Z' to an index 0..25; -1 for anything else.
int IndexOf(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

}  // namespace

// Trailing slashes are stripped, but a root of "/" keeps its one: "/srv/data//" is stored as
// "/srv/data".
void SetDrive(char letter, Drive drive) {
    int index = IndexOf(letter);
    if (index < 0) return;
    while (drive.root.size() > 1 && drive.root.back() == '/') drive.root.pop_back();
    Drives().drives[static_cast<size_t>(index)] = std::move(drive);
}

void RemoveDrive(char letter) {
    int index = IndexOf(letter);
    if (index >= 0) Drives().drives[static_cast<size_t>(index)].reset();
}

void SetCurrentDrive(char letter) {
    int index = IndexOf(letter);
    if (index >= 0) Drives().current = static_cast<char>('A' + index);
}

void ResetDrives() { Drives() = DefaultDrives(); }

std::optional<Drive> FindDrive(char letter) {
    int index = IndexOf(letter);
    if (index < 0) return std::nullopt;
    return Drives().drives[static_cast<size_t>(index)];
}

char CurrentDriveLetter() { return Drives().current; }

namespace posix {

// Numbers drives from 1, so A is 1 and C is 3.
uint8_t CurrentDrive() { return static_cast<uint8_t>(CurrentDriveLetter() - 'A' + 1); }

uint16_t CurrentDirectory(uint8_t drive, char* text, size_t capacity) {
    if (drive < 1 || drive > 26) return RC_INVALIDDRIVE;
    std::optional<Drive> entry = FindDrive(static_cast<char>('A' + drive - 1));
    if (!entry) return RC_INVALIDDRIVE;
    std::string relative;
    if (uint16_t code = DriveDirectory(*entry, relative); code != 0) return code;
    // Without room for even the NUL nothing is written; returning here also keeps capacity - 1
    // from wrapping round to a huge size.
    if (capacity == 0) return 0;
    // A directory longer than the buffer is cut to it; the caller's own
    // limits on names keep a cut directory from naming another file.
    size_t n = relative.size() < capacity - 1 ? relative.size() : capacity - 1;
    for (size_t i = 0; i < n; ++i) text[i] = relative[i] == '/' ? '\\' : relative[i];
    text[n] = '\0';
    return 0;
}

}  // namespace posix

}  // namespace kestravo::host
