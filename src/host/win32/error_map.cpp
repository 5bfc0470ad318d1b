// SPDX-License-Identifier: MIT
// The one map from Win32 error codes to DOS codes. The low Win32 codes are
// the DOS codes themselves (2 file not found, 3 path not found, 5 access
// denied, 80 file exists...) and pass unchanged; the others become the
// nearest code a DOS caller knows.
#include "host/win32/win32.h"
#include "kestravo.h"

namespace kestravo::host::win32 {

uint16_t DosCodeFromError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return RC_OK;
        // Another program holds the file open without sharing it, or holds
        // a lock on it: to a DOS caller, access denied.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_DELETE_PENDING:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_WRITE_PROTECT:
        case ERROR_NOT_READY:
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_USER_MAPPED_FILE:
            return RC_ACCESSDENIED;
        case ERROR_ALREADY_EXISTS:
            return RC_FILEEXISTS;
        // A name the file system rejects.
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return RC_PATHNOTFOUND;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return RC_TOOMANYFILES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return RC_DISKFULL;
        case ERROR_NEGATIVE_SEEK:
            return RC_INVALIDPARAM;
        default:
            // A DOS code passes as it is; anything else is a failure DOS
            // has no word for.
            return error <= 0xFF ? static_cast<uint16_t>(error) : RC_GENERALFAILURE;
    }
}

uint16_t DosCodeFromTransferError(DWORD error, bool writing) {
    switch (error) {
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return writing ? RC_WRITEFAULT : RC_READFAULT;
        default:
            return DosCodeFromError(error);
    }
}

}  // namespace kestravo::host::win32
