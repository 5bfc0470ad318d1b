// SPDX-License-Identifier: MIT
#include "cmp_list.h"

#include <algorithm>
#include <cstring>

#include "messages.h"

namespace kestravo::tool {

int CmpPositionWidth(int64_t commonLength) {
    int width = 1;
    while (commonLength >= 10) {
        commonLength /= 10;
        ++width;
    }
    return width;
}

std::string CmpLine(int width, const DIFFREC& rec) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%*ld %3o %3o\n", width,
                                static_cast<long>(rec.Position), static_cast<unsigned>(rec.Byte1),
                                static_cast<unsigned>(rec.Byte2));
    return std::string(line, n > 0 ? static_cast<size_t>(n) : 0);
}

namespace {

// " %3o" for every byte value: a space, then three places of octal.
struct OctalFields {
    char text[256][4];
    constexpr OctalFields() : text() {
        for (int b = 0; b < 256; ++b) {
            char* f = text[b];
            f[0] = ' ';
            f[1] = b >= 64 ? static_cast<char>('0' + (b >> 6)) : ' ';
            f[2] = b >= 8 ? static_cast<char>('0' + ((b >> 3) & 7)) : ' ';
            f[3] = static_cast<char>('0' + (b & 7));
        }
    }
};
constexpr OctalFields kOctal;

}  // namespace

char* PutCmpLine(char* out, int width, const DIFFREC& rec) {
    int64_t position = rec.Position;
    // The decimal digits of the position, backwards; a sign in front of a
    // negative one (a forged file; what the compare writes is at least 1).
    char digits[24];
    int n = 0;
    const bool negative = position < 0;
    uint64_t value = negative ? static_cast<uint64_t>(-position) : static_cast<uint64_t>(position);
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) digits[n++] = '-';
    for (int pad = std::min(width, 20) - n; pad > 0; --pad) *out++ = ' ';
    while (n > 0) *out++ = digits[--n];
    std::memcpy(out, kOctal.text[rec.Byte1], 4);
    std::memcpy(out + 4, kOctal.text[rec.Byte2], 4);
    out[8] = '\n';
    return out + 9;
}

std::string CmpEofNote(const std::string& shorterName, int64_t shorterSize) {
    if (shorterSize == 0) return "EOF on " + Quote(shorterName) + " which is empty";
    return "EOF on " + Quote(shorterName) + " after byte " + std::to_string(shorterSize);
}

}  // namespace kestravo::tool
