// SPDX-License-Identifier: MIT
// The process's working directory: the one place the drive table's view of
// it comes from (see host/common/drives.h), asked of the host as the table's
// WorkingDirectory entry, once per outermost operation (host/common/working_directory.h).
#include "host/common/working_directory.h"

#include <climits>

#include "host/host.h"
#include "host/operation_scope.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

struct WorkingDirectoryRead {
    uint64_t operation = 0;  // the outermost operation it was read in; 0: none
    uint16_t code = 0;
    std::string path;
};
thread_local WorkingDirectoryRead t_read;

}  // namespace

uint16_t OperationWorkingDirectory(const std::string** path) {
    WorkingDirectoryRead& read = t_read;
    const uint64_t operation = CurrentOperation();
    if (operation == 0 || read.operation != operation) {
        char cwd[PATH_MAX];
        // Forget the last read first: should the copy below run out of
        // memory, no later call of this operation takes the old one.
        read.operation = 0;
        read.code = Table().WorkingDirectory(cwd, sizeof cwd);
        if (read.code == 0) read.path.assign(cwd);
        read.operation = operation;
    }
    if (read.code == 0) *path = &read.path;
    return read.code;
}

}  // namespace kestravo::host
