// SPDX-License-Identifier: MIT
// How an exported operation ended, as a caller in return mode sees it: the
// code it returned, or the number and site of its fatal error. Tables of
// cases hold the expected End and compare it with EndOf(call).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "kestravo_ext.h"

namespace kestravo::testing {

struct End {
    bool returned;
    int value;      // the code, or the fatal error's number
    uint16_t site;  // of a fatal error
    bool operator==(const End&) const = default;
};

inline End Returned(int code) { return {true, code, 0}; }
inline End Fatal(int number, uint16_t site) { return {false, number, site}; }

inline std::ostream& operator<<(std::ostream& os, const End& e) {
    if (e.returned) return os << "returned " << e.value;
    return os << "fatal " << e.value << " at " << std::hex << e.site << std::dec;
}

// Runs call in return mode and puts the caller's mode back.
inline End EndOf(const std::function<int()>& call) {
    const int previous = kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    const int code = call();
    kestravo_fatal_info info{};
    const bool fatal = kestravo_last_fatal(&info) == 1;
    kestravo_fatal_mode(previous);
    return fatal ? Fatal(info.number, info.offset) : Returned(code);
}

}  // namespace kestravo::testing
