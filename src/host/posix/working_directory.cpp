// SPDX-License-Identifier: MIT
// The table entry for the process's working directory (getcwd).
#include <unistd.h>

#include <climits>
#include <cstddef>

#include "host/posix/ops.h"
#include "kestravo.h"

namespace kestravo::host {

namespace posix {

static_assert(PATH_MAX <= kHostPathRoom, "a working directory of PATH_MAX bytes must fit");

uint16_t WorkingDirectory(char* text, size_t capacity) {
    return getcwd(text, capacity) == nullptr ? RC_PATHNOTFOUND : 0;
}

}  // namespace posix

}  // namespace kestravo::host
