// SPDX-License-Identifier: MIT
// Local calendar times in the system's zone.
#include "support/local_time.h"

#include <windows.h>

#include <cstdint>

namespace kestravo::testing {

// Turns a wall-clock time in the system's zone into seconds since 1970, going through UTC; gives
// -1 when Windows refuses a conversion.
std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc{};
    FILETIME ticks{};
    // The null zone selects the one currently in force.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ticks)) {
        return -1;
    }
    // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
    const uint64_t since1601 = uint64_t{ticks.dwHighDateTime} << 32 | ticks.dwLowDateTime;
    // The signed cast comes before the subtraction so that times before 1970 come out negative: 0
    // ticks give -11644473600.
    return static_cast<std::time_t>(static_cast<int64_t>(since1601 / 10000000) - 11644473600LL);
}

}  // namespace kestravo::testing
