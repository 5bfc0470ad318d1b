// SPDX-License-Identifier: MIT
// The few pieces of JSON the tool writes.
#pragma once

#include <string>
#include <string_view>

namespace kestravo::tool {

// text as a JSON string literal, quotes included. Quotes, backslashes and
// control characters are escaped; other bytes pass unchanged, so UTF-8 names
// stay readable.
std::string JsonString(std::string_view text);

}  // namespace kestravo::tool
