// SPDX-License-Identifier: MIT
#include "host/time_stamp.h"

#include <sys/stat.h>

#include <cerrno>

#include "host/names.h"
#include "host/posix_ops.h"
#include "host/recent.h"

namespace kestravo::host {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Packs the years since 1980 into bits 25 to 31, the month into 21 to 24, the day into 16 to 20,
// the hour into 11 to 15, the minute into 5 to 10 and half the seconds into the low five: midnight
// on 1 January 1980 gives 0x00210000.
uint32_t PackStamp(const std::tm& local) {
    int year = local.tm_year + 1900;
    if (year < 1980) return kFirstStamp;
    if (year > 2107) return kLastStamp;
    // Left at 60 it would pack as 30, which UnpackStamp reads back as 60 and refuses.
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
    return date << 16 | time;
}

uint32_t StampFromTime(std::time_t time) {
    std::tm local{};
    // The conversion fails when the year does not fit the tm, so the sign of the time tells which
    // end to clamp to.
    if (localtime_r(&time, &local) == nullptr) return time < 0 ? kFirstStamp : kLastStamp;
    return PackStamp(local);
}

bool UnpackStamp(uint32_t stamp, std::tm& local) {
    int year = static_cast<int>(stamp >> 25) + 1980;
    int month = static_cast<int>(stamp >> 21 & 0xF);
    int day = static_cast<int>(stamp >> 16 & 0x1F);
    int hour = static_cast<int>(stamp >> 11 & 0x1F);
    int minute = static_cast<int>(stamp >> 5 & 0x3F);
    int second = static_cast<int>(stamp & 0x1F) * 2;
    // The month is tested before DaysInMonth uses it as an index. The bit fields can hold more
    // than a date allows, such as 31 * 2 = 62 seconds.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 58) {
        return false;
    }
    local = std::tm{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Leaves mktime to work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return true;
}

bool TimeFromStamp(uint32_t stamp, std::time_t& time) {
    std::tm local;
    if (!UnpackStamp(stamp, local)) return false;
    std::time_t result = mktime(&local);
    if (result == static_cast<std::time_t>(-1)) return false;
    time = result;
    return true;
}

namespace posix {

namespace {

// The descriptor's status: the one the call just before read, or a fresh one.
int StatusOf(uint16_t handle, struct stat& st) {
    if (const struct stat* recent = RecentHandleStatus(handle)) {
        st = *recent;
        return 0;
    }
    return fstat(handle, &st) == 0 ? 0 : errno;
}

}  // namespace

uint16_t GetStamp(uint16_t handle, uint32_t* stamp) {
    // Counted first, so that a status remembered by call 7 passes the test 7 + 1 == 8 in
    // RecentHandleStatus during call 8.
    CountCall();
    struct stat st;
    if (int error = StatusOf(handle, st); error != 0) return DosCodeFromErrno(error);
    RememberHandleStatus(handle, st);
    *stamp = StampFromTime(st.st_mtim.tv_sec);
    return 0;
}

uint16_t SetStamp(uint16_t handle, uint32_t stamp) {
    CountCall();
    struct stat st;
    if (int error = StatusOf(handle, st); error != 0) return DosCodeFromErrno(error);
    // A file whose time already packs to the stamp keeps its time to the
    // nanosecond: saving a stamp and putting it back changes nothing.
    if (StampFromTime(st.st_mtim.tv_sec) == stamp) {
        RememberHandleStatus(handle, st);
        return 0;
    }
    std::time_t time;
    if (!TimeFromStamp(stamp, time)) return kDosInvalidParameter;
    struct timespec times[2];
    // Entry 0 is the access time, which stays as it is; entry 1 is the modification time.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time;
    times[1].tv_nsec = 0;
    // No status is remembered after the change, so the next call reads a fresh one instead of the
    // old time.
    if (futimens(handle, times) != 0) return DosCodeFromErrno(errno);
    return 0;
}

}  // namespace posix

}  // namespace kestravo::host
