// SPDX-License-Identifier: MIT
// A local calendar time, for tests that set or expect time stamps: as a
// struct tm (with the daylight saving time left to the conversion to
// decide), and as the seconds since the epoch that the host's clock counts
// for it in the zone the host's clock follows (see support/zone.h).
#pragma once

#include <ctime>

namespace kestravo::testing {

inline std::tm LocalTm(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

#ifdef _WIN32
// The C runtime's mktime reads TZ in its own form (a name such as
// America/New_York means nothing to it), so the seconds come from the
// system's zone, the one the Win32 host's clock follows
// (support/win32/local_time.cpp); -1 when that zone cannot tell.
std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);
#else
inline std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = LocalTm(year, month, day, hour, minute, second);
    return std::mktime(&t);
}
#endif

}  // namespace kestravo::testing
