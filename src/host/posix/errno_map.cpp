// SPDX-License-Identifier: MIT
#include <cerrno>

#include "host/posix/errno_map.h"
#include "host/posix/ops.h"
#include "kestravo.h"

namespace kestravo::host {

// Every host error becomes a code a caller can act on: the DOS code where
// the error has a DOS meaning, otherwise the nearest code of the library's
// table. A file that is there but cannot be opened for a reason DOS has no
// word for (a lease, a device without a driver, an I/O error when opening)
// is "access denied"; a name the file system rejects is "path not found";
// running out of kernel memory is, like running out of descriptors, "too
// many open files".
uint16_t DosCodeFromErrno(int error) {
    switch (error) {
        case 0:
            return RC_OK;
        case ENOENT:
        case ESTALE:
            return RC_FILENOTFOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
            return RC_PATHNOTFOUND;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return RC_TOOMANYFILES;
        case EBADF:
            return RC_INVALIDHANDLE;
        case EXDEV:
            return RC_NOTSAMEDEVICE;
        case ESPIPE:
            return RC_SEEKERROR;
        case ENOSPC:
        case EDQUOT:
            return RC_DISKFULL;
        case EEXIST:
            return RC_FILEEXISTS;
        default:
            // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, and everything else.
            return RC_ACCESSDENIED;
    }
}

namespace posix {

uint16_t DosCodeFromTransferErrno(int error, bool writing) {
    if (error == EIO) return writing ? RC_WRITEFAULT : RC_READFAULT;
    return DosCodeFromErrno(error);
}

}  // namespace posix

}  // namespace kestravo::host
