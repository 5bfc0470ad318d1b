// SPDX-License-Identifier: MIT
// A time zone of the test's own for the length of a scope.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kestravo::testing {

// Sets TZ (and tzset) for its lifetime and puts the caller's zone back.
class InZone {
public:
    explicit InZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// Whether the zone's data is installed.
inline bool HasZone(const char* zone) {
    return access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) == 0;
}

}  // namespace kestravo::testing
