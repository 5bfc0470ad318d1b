// SPDX-License-Identifier: MIT
// The table entries for the current drive and a drive's current directory,
// answered from the drive table (host/common/drives.h).
#include <cstddef>
#include <optional>
#include <string>

#include "host/common/drives.h"
#include "host/posix/ops.h"
#include "kestravo.h"

namespace kestravo::host {

namespace posix {


uint8_t CurrentDrive() { return static_cast<uint8_t>(CurrentDriveLetter() - 'A' + 1); }

uint16_t CurrentDirectory(uint8_t drive, char* text, size_t capacity) {
    if (drive < 1 || drive > 26) return RC_INVALIDDRIVE;
    std::optional<Drive> entry = FindDrive(static_cast<char>('A' + drive - 1));
    if (!entry) return RC_INVALIDDRIVE;
    std::string relative;
    if (uint16_t code = DriveDirectory(static_cast<char>('A' + drive - 1), *entry, relative); code != 0)
        return code;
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
