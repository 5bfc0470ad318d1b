// SPDX-License-Identifier: MIT
// A local calendar time, for tests that set or expect time stamps: as a
// struct tm (with the daylight saving time left to mktime to decide), and as
// the seconds since the epoch that the host's clock counts for it.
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

inline std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = LocalTm(year, month, day, hour, minute, second);
    return std::mktime(&t);
}

}  // namespace kestravo::testing
