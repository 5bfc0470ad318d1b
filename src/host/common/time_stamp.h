// SPDX-License-Identifier: MIT
// DOS packed time stamps and the host's time: the packed form holds local
// time in 2-second steps, the date in the high 16 bits (day, month, years
// since 1980 from bit 0 up), the time in the low 16 bits (seconds / 2,
// minutes, hours from bit 0 up). It spans 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58; host times outside are clamped to those ends. Host
// times are seconds since 1970-01-01 UTC, 64 bits wide on every host (a
// 32-bit Windows program's time_t ends in 2038, long before the stamps do).
#pragma once

#include <cstdint>
#include <ctime>

namespace kestravo::host {

inline constexpr uint32_t kFirstStamp = 0x00210000;  // 1980-01-01 00:00:00
inline constexpr uint32_t kLastStamp = 0xFF9FBF7D;   // 2107-12-31 23:59:58

// The local time the host's zone shows at a host time (seconds since the
// epoch, UTC), as a broken-down time; false when the host cannot tell.
// Each host gives its own (host/posix, host/win32).
bool LocalFields(int64_t time, std::tm& local);

// The fields of a broken-down local time (tm_year, tm_mon, tm_mday, tm_hour,
// tm_min, tm_sec as <ctime> counts them), packed and clamped; odd seconds
// round down.
uint32_t PackStamp(const std::tm& local);

// A host time, taken as local time, packed and clamped.
uint32_t StampFromTime(int64_t time);

// The fields of a stamp as a broken-down local time (tm_isdst -1, the other
// fields 0). False when they name no calendar time: month 0 or above 12, a
// day the month does not have, hour above 23, minute above 59 or seconds
// above 58.
bool UnpackStamp(uint32_t stamp, std::tm& local);

// The host time of a stamp, read as local time. A time the clock shows twice
// (the repeated hour when daylight saving time ends) is the earlier moment;
// one it never shows (the skipped hour when it begins) is read with the
// offset in force before the change. False when the stamp names no calendar
// time.
bool TimeFromStamp(uint32_t stamp, int64_t& time);

}  // namespace kestravo::host
