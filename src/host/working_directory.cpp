// SPDX-License-Identifier: MIT
// The process's working directory: the one place the drive table's view of
// it comes from (see host/drives.h), asked of the host as the table's
// WorkingDirectory entry.
#include <unistd.h>

#include "host/posix_ops.h"
#include "kestravo.h"

namespace kestravo::host::posix {

uint16_t WorkingDirectory(char* text, size_t capacity) {
    return getcwd(text, capacity) == nullptr ? RC_PATHNOTFOUND : 0;
}

}  // namespace kestravo::host::posix
