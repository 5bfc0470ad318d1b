// SPDX-License-Identifier: MIT
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix/ops.h"

namespace kestravo::host::posix {

void ShowFatal(const char* message, size_t length) {
    // Straight to descriptor 2 in one call where the kernel allows, so that
    // the line is not held in (or mixed into) a stdio buffer.
    char newline = '\n';
    struct iovec parts[2] = {{const_cast<char*>(message), length}, {&newline, 1}};
    int first = 0;
    while (first < 2) {
        ssize_t n = writev(STDERR_FILENO, parts + first, 2 - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto written = static_cast<size_t>(n);
        while (first < 2 && written >= parts[first].iov_len) {
            written -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + written;
            parts[first].iov_len -= written;
        }
    }
}

void Terminate(int exitCode) { _exit(exitCode); }

}  // namespace kestravo::host::posix
