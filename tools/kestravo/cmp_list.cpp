// SPDX-License-Identifier: MIT
#include "cmp_list.h"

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

std::string CmpEofNote(const std::string& shorterName, int64_t shorterSize) {
    if (shorterSize == 0) return "EOF on " + shorterName + " which is empty";
    return "EOF on " + shorterName + " after byte " + std::to_string(shorterSize);
}

}  // namespace kestravo::tool
