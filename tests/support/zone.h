// SPDX-License-Identifier: MIT
// A time zone for the host's clock for the length of a scope, where the host
// lets a test choose one.
//
// On POSIX the test chooses: InZone sets TZ (and tzset) and puts the
// caller's zone back. On Windows a process cannot choose its own zone: the
// host's clock follows the system's zone, and under wine each program takes
// it from the TZ of the process that started it (the wineserver's TZ does not
// count, and a TZ set inside the program, for it or for a child it starts,
// is not read). There InZone leaves the zone alone, and ZoneUnavailable
// tells whether the zone in force is the one a test asked for.
#pragma once

#include <string>

namespace kestravo::testing {

#ifdef _WIN32
inline constexpr bool kTestChoosesZone = false;
#else
inline constexpr bool kTestChoosesZone = true;
#endif

class InZone {
public:
    explicit InZone(const char* zone);
    ~InZone();
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// Why the host's clock cannot run in the zone (an IANA name such as
// "America/New_York") inside an InZone scope; "" when it can. On POSIX: the
// zone's data is not installed. On Windows: the zone in force is another
// one.
std::string ZoneUnavailable(const char* zone);

// Whether the host's clock can run in the zone inside an InZone scope.
inline bool HasZone(const char* zone) { return ZoneUnavailable(zone).empty(); }

}  // namespace kestravo::testing
