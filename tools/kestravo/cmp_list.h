// SPDX-License-Identifier: MIT
// The `cmp -l` listing: one line per differing byte, the 1-based position in
// decimal right-aligned in a field as wide as the number of the last byte
// both files have, then the two bytes in octal, each in a field of three.
// This is what GNU cmp prints, so that scripts written for it keep working.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kestravo.h"

namespace kestravo::tool {

// The width of the position field for files whose common length (the size of
// the shorter one) is commonLength: its number of decimal digits, at least 1.
int CmpPositionWidth(int64_t commonLength);

// One line, with its newline: "%*d %3o %3o\n".
std::string CmpLine(int width, const DIFFREC& rec);

// The same line written at out, which has room for kCmpLineMax bytes;
// returns the end of what was written. A width beyond 20 counts as 20.
inline constexpr size_t kCmpLineMax = 32;
char* PutCmpLine(char* out, int width, const DIFFREC& rec);

// cmp's note on standard error when one file ends before the other, with
// the name quoted as in the tool's other messages:
// "EOF on 'NAME' after byte N" or "EOF on 'NAME' which is empty".
std::string CmpEofNote(const std::string& shorterName, int64_t shorterSize);

}  // namespace kestravo::tool
