// SPDX-License-Identifier: MIT
#include <cerrno>

#include "host/names.h"
#include "host/posix_ops.h"
#include "kestravo.h"

namespace kestravo::host {

uint16_t DosCodeFromErrno(int error) {
    switch (error) {
        case 0:
            return RC_OK;
        // ENOENT does not tell whether the file or a directory on its way is missing; StatCode in
        // names.cpp turns it into RC_PATHNOTFOUND for path lookups before calling here.
        case ENOENT:
            return RC_FILENOTFOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return RC_PATHNOTFOUND;
        case EMFILE:
        case ENFILE:
            return RC_TOOMANYFILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return RC_ACCESSDENIED;
        case EBADF:
            return posix::kDosInvalidHandle;
        case EXDEV:
            return posix::kDosNotSameDevice;
        case ESPIPE:
            return posix::kDosSeekError;
        case ENOSPC:
        case EDQUOT:
            return posix::kDosDiskFull;
        case EEXIST:
            return posix::kDosFileExists;
        case EINVAL:
            return posix::kDosInvalidParameter;
        // Any errno not listed still yields a failure code, so an unknown error cannot pass for
        // RC_OK; EIO lands here too.
        default:
            return posix::kDosGeneralFailure;
    }
}

namespace posix {

// EIO alone depends on the transfer's direction, so it is settled before the shared table: with
// writing true it gives kDosWriteFault, while ENOSPC gives kDosDiskFull either way.
uint16_t DosCodeFromTransferErrno(int error, bool writing) {
    if (error == EIO) return writing ? kDosWriteFault : kDosReadFault;
    return DosCodeFromErrno(error);
}

}  // namespace posix

}  // namespace kestravo::host
