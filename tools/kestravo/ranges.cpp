// SPDX-License-Identifier: MIT
#include "ranges.h"

namespace kestravo::tool {

std::string FormatRange(int64_t first, int64_t last) {
    if (first == last) return std::to_string(first) + ": 1 byte differs";
    return std::to_string(first) + "-" + std::to_string(last) + ": " +
           std::to_string(last - first + 1) + " bytes differ";
}

void RangeCollector::Add(int64_t position) {
    // Positions 5, 6, 7 and 9 keep one run open up to 7; the arrival of 9 hands over 5-7 and opens
    // the next.
    if (open_ && position == last_ + 1) {
        last_ = position;
        return;
    }
    Finish();
    open_ = true;
    first_ = last_ = position;
}

void RangeCollector::Finish() {
    if (!open_) return;
    sink_(FormatRange(first_, last_));
    // Cleared so that a repeated call hands over nothing.
    open_ = false;
}

}  // namespace kestravo::tool
