// SPDX-License-Identifier: MIT
// The one rule of letter case in the library: only the ASCII letters have a
// case. Upper-casing turns a..z into A..Z, lower-casing (the fold by which
// names are compared without regard to case) turns A..Z into a..z, and every
// other byte, accented ANSI letters and UTF-8 sequences included, stays as it
// is.
#pragma once

namespace kestravo {

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char LowCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace kestravo
