// SPDX-License-Identifier: MIT
#include <ctime>

#include "host/posix/ops.h"

namespace kestravo::host::posix {

// Takes one reading of the system's real-time clock for all four fields, so the hundredths belong
// to the same second.
TimeOfDay LocalTime() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    TimeOfDay time;
    time.hour = static_cast<uint8_t>(local.tm_hour);
    time.minute = static_cast<uint8_t>(local.tm_min);
    time.second = static_cast<uint8_t>(local.tm_sec);
    // Truncates, so 999999999 ns gives 99, never 100.
    time.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
    return time;
}

}  // namespace kestravo::host::posix
