// SPDX-License-Identifier: MIT
// The test's own time zone on POSIX: TZ.
#include "support/zone.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace kestravo::testing {

// Sets the process-wide TZ for the object's lifetime, then restores it; ZoneUnavailable separately
// looks for the zone's data file.
InZone::InZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate getenv's pointer.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
}

InZone::~InZone() {
    if (had_) {
        setenv("TZ", old_.c_str(), 1);
    } else {
        // An empty TZ would not mean the same as none.
        unsetenv("TZ");
    }
    tzset();
}

std::string ZoneUnavailable(const char* zone) {
    const std::string file = std::string("/usr/share/zoneinfo/") + zone;
    if (access(file.c_str(), R_OK) == 0) return "";
    return "no zone data for " + std::string(zone) + " (install tzdata)";
}

}  // namespace kestravo::testing
