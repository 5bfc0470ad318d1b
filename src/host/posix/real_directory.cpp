// SPDX-License-Identifier: MIT
// The canonical path of a host directory, for the drive table: a drive's root
// is kept as the directory it named when it was mapped, with no symbolic link
// left in it, so that a later change of a link does not move the drive.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/posix/errno_map.h"
#include "host/posix/ops.h"
#include "kestravo.h"

namespace kestravo::host::posix {

uint16_t RealDirectory(const char* hostPath, char* resolved, size_t capacity, int* hostError) {
    auto fail = [hostError](int error, uint16_t code) {
        if (hostError != nullptr) *hostError = error;
        return code;
    };
    if (hostError != nullptr) *hostError = 0;
    // realpath with a null buffer allocates what the path needs, so any
    // capacity the caller gives is honoured exactly.
    char* real = realpath(hostPath, nullptr);
    if (real == nullptr) {
        const int error = errno;
        // Missing anywhere on the way is "not found"; a file where a
        // directory should be is "path not found", as for a DOS name.
        if (error == ENOENT) return fail(error, RC_FILENOTFOUND);
        if (error == ENOTDIR) return fail(error, RC_PATHNOTFOUND);
        return fail(error, DosCodeFromErrno(error));
    }
    struct stat st;
    uint16_t code = 0;
    int error = 0;
    if (stat(real, &st) != 0) {
        error = errno;
        code = error == ENOENT ? RC_FILENOTFOUND : DosCodeFromErrno(error);
    } else if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
        code = RC_PATHNOTFOUND;
    } else if (std::strlen(real) >= capacity) {
        error = ENAMETOOLONG;
        code = RC_PATHNOTFOUND;
    } else {
        std::strcpy(resolved, real);
    }
    std::free(real);
    return code == 0 ? 0 : fail(error, code);
}

}  // namespace kestravo::host::posix
