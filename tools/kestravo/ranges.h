// SPDX-License-Identifier: MIT
// Runs of consecutive differing positions, the first thing a person wants to
// see of a large comparison: "500001-520000: 20000 bytes differ".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestravo::tool {

// "7: 1 byte differs" for a run of one, "500001-520000: 20000 bytes differ".
std::string FormatRange(int64_t first, int64_t last);

// Collects ascending positions and hands each finished run, formatted, to
// the sink. Finish() hands over the last run.
class RangeCollector {
public:
    explicit RangeCollector(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
    void Add(int64_t position);
    void Finish();

private:
    std::function<void(const std::string&)> sink_;
    bool open_ = false;
    int64_t first_ = 0;
    int64_t last_ = 0;
};

}  // namespace kestravo::tool
