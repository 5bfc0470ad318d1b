// SPDX-License-Identifier: MIT
#include "failure.h"
#include "kestravo_ext.h"

namespace kestravo::tool {

// Turns the library's fatal error record into an optional, empty when kestravo_last_fatal returns
// 0.
std::optional<FatalError> LastFatal() {
    kestravo_fatal_info info{};
    if (kestravo_last_fatal(&info) == 0) return std::nullopt;
    return FatalError{info.number, info.offset};
}

}  // namespace kestravo::tool
