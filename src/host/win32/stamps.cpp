// SPDX-License-Identifier: MIT
// File times are FILETIME: UTC, in 100 ns steps since 1601. A DOS stamp is
// local time in 2-second steps; both ways go through the host-neutral
// rule of host/common/time_stamp.h, with the system's time zone for the
// local clock, so that a repeated or a skipped hour reads as it does on
// every host.
#include <cstdint>
#include <ctime>

#include "host/common/time_stamp.h"
#include "host/win32/win32.h"

namespace kestravo::host {

namespace win32 {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochSeconds = 11644473600;

}  // namespace

int64_t FileTimeTicks(const FILETIME& time) {
    return static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

FILETIME TicksToFileTime(int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

int64_t TicksToUnixSeconds(int64_t ticks) {
    int64_t seconds = ticks / kTicksPerSecond;
    if (ticks % kTicksPerSecond < 0) --seconds;
    return seconds - kEpochSeconds;
}

int64_t UnixSecondsToTicks(int64_t seconds) { return (seconds + kEpochSeconds) * kTicksPerSecond; }

namespace {

uint16_t StampOf(HANDLE file, uint32_t* stamp, FILETIME* written) {
    if (!GetFileTime(file, nullptr, nullptr, written)) return LastDosCode();
    *stamp = StampFromTime(TicksToUnixSeconds(FileTimeTicks(*written)));
    return 0;
}

}  // namespace

uint16_t GetStamp(uint16_t handle, uint32_t* stamp) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    FILETIME written;
    return StampOf(file, stamp, &written);
}

uint16_t SetStamp(uint16_t handle, uint32_t stamp) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    // A file whose time already packs to the stamp keeps its time to the
    // 100 ns: saving a stamp and putting it back changes nothing.
    FILETIME written;
    uint32_t now = 0;
    if (uint16_t code = StampOf(file, &now, &written); code != 0) return code;
    if (now == stamp) return 0;
    int64_t time;
    if (!TimeFromStamp(stamp, time)) return RC_INVALIDPARAM;
    const FILETIME wanted = TicksToFileTime(UnixSecondsToTicks(time));
    if (SetFileTime(file, nullptr, nullptr, &wanted)) return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED) return DosCodeFromError(error);
    // A handle opened while the file was read-only may lack the right to
    // set its times: a second handle on the same file, asked for that right
    // alone now, sets them.
    HANDLE again = ReOpenFile(file, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (again == INVALID_HANDLE_VALUE) return DosCodeFromError(error);
    const bool set = SetFileTime(again, nullptr, nullptr, &wanted) != 0;
    const uint16_t code = set ? 0 : LastDosCode();
    CloseHandle(again);
    return code;
}

}  // namespace win32

// The system's zone: SystemTimeToTzSpecificLocalTime applies the rule of
// the time's own year.
// Times before 1601 or beyond what FILETIME counts are not told.
bool LocalFields(int64_t time, std::tm& local) {
    constexpr int64_t kFirst = -win32::kEpochSeconds;  // 1601-01-01
    constexpr int64_t kLast = INT64_MAX / win32::kTicksPerSecond + kFirst;
    if (time < kFirst || time > kLast) return false;
    const int64_t ticks = win32::UnixSecondsToTicks(time);
    const FILETIME utcTime = win32::TicksToFileTime(ticks);
    SYSTEMTIME utc;
    SYSTEMTIME shown;
    if (!FileTimeToSystemTime(&utcTime, &utc)) return false;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &shown)) return false;
    local = std::tm{};
    local.tm_year = shown.wYear - 1900;
    local.tm_mon = shown.wMonth - 1;
    local.tm_mday = shown.wDay;
    local.tm_hour = shown.wHour;
    local.tm_min = shown.wMinute;
    local.tm_sec = shown.wSecond;
    local.tm_wday = shown.wDayOfWeek;
    local.tm_isdst = -1;
    return true;
}

}  // namespace kestravo::host
