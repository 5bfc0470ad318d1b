// SPDX-License-Identifier: MIT
// The time stamp entries on an open descriptor: its modification time packed
// into a DOS stamp, and a stamp applied with futimens.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "host/common/time_stamp.h"
#include "host/posix/errno_map.h"
#include "host/posix/ops.h"
#include "host/posix/recent.h"
#include "kestravo.h"
#include "kestravo_ext.h"

namespace kestravo::host {

bool LocalFields(int64_t time, std::tm& local) {
    const auto shown = static_cast<std::time_t>(time);
    if (static_cast<int64_t>(shown) != time) return false;  // beyond a 32-bit time_t
    return localtime_r(&shown, &local) != nullptr;
}

namespace posix {

uint16_t GetStamp(uint16_t handle, uint32_t* stamp) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(handle, st); error != 0) return DosCodeFromErrno(error);
    RememberHandleStatus(handle, st);
    *stamp = StampFromTime(st.st_mtim.tv_sec);
    return 0;
}

uint16_t SetStamp(uint16_t handle, uint32_t stamp) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(handle, st); error != 0) return DosCodeFromErrno(error);
    // A file whose time already packs to the stamp keeps its time to the
    // nanosecond: saving a stamp and putting it back changes nothing.
    if (StampFromTime(st.st_mtim.tv_sec) == stamp) {
        RememberHandleStatus(handle, st);
        return 0;
    }
    int64_t time;
    if (!TimeFromStamp(stamp, time)) return RC_INVALIDPARAM;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<std::time_t>(time);
    times[1].tv_nsec = 0;
    if (futimens(handle, times) != 0) return DosCodeFromErrno(errno);
    return 0;
}

}  // namespace posix

}  // namespace kestravo::host
