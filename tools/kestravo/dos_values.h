// SPDX-License-Identifier: MIT
// DOS attribute words and packed time stamps as people read and write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestravo::tool {

// Six letters for the attribute bits 0x01..0x20 in that order, '-' for a clear
// bit: "R----A" is read-only and archive. Bits above 0x20 are not shown.
std::string AttrLetters(uint16_t attr);

// An attribute word from the command line: a number (decimal, or hex with
// 0x) up to 0xFFFF, or letters from RHSVDA in any order and case, '-' ignored
// (so the text AttrLetters gives is accepted back). Nothing for anything else.
std::optional<uint16_t> ParseAttr(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" from a DOS packed stamp (date in the high word, time
// in the low word), the fields as they stand, also for a stamp that is no
// valid date (0 gives 1980-00-00T00:00:00).
std::string FormatStamp(uint32_t stamp);

// A DOS packed stamp from "YYYY-MM-DDTHH:MM:SS" (1980..2107, a real calendar
// date). The packed form counts seconds in steps of two, so an odd second is
// rounded down. Nothing for a malformed or out-of-range text.
std::optional<uint32_t> ParseStamp(std::string_view text);

}  // namespace kestravo::tool
