// SPDX-License-Identifier: MIT
// The few pieces of JSON the tool writes.
#pragma once

#include <string>
#include <string_view>

namespace kestravo::tool {

// text as a JSON string literal, quotes included, valid JSON for any bytes.
// Quotes, backslashes and control characters are escaped; well-formed UTF-8
// passes unchanged, so that UTF-8 names stay readable; every byte that is
// not part of well-formed UTF-8 (a name in another character set) becomes
// the replacement character U+FFFD, written as the escape \ufffd.
std::string JsonString(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of text (1 to
// 4), or 0 when its first byte does not start one.
size_t Utf8SequenceLength(std::string_view text);

}  // namespace kestravo::tool
