// SPDX-License-Identifier: MIT
// The compare inner loop against a plain byte-by-byte loop: the same
// positions, bytes and order, for differences at word edges, in a whole word,
// in the tail that is not a whole word, everywhere, and nowhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "compare/differences.h"

namespace kestravo {
namespace {

using Found = std::vector<std::tuple<size_t, uint8_t, uint8_t>>;

Found Reference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Found out;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) out.emplace_back(i, a[i], b[i]);
    }
    return out;
}

// The records of EncodeDifferences, decoded, with the positions counted
// from `first`; the room past the records it reports stays untouched.
Found Fast(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t first) {
    std::vector<uint8_t> records(6 * a.size() + 6, 0xEE);
    size_t n = EncodeDifferences(a.data(), b.data(), a.size(), first, records.data());
    Found out;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* r = records.data() + 6 * k;
        uint32_t position = result_format::GetLe32(r);
        out.emplace_back(position - first, r[4], r[5]);
    }
    for (size_t at = 6 * n; at < records.size(); ++at) {
        EXPECT_EQ(records[at], 0xEE) << "written past the records, at " << at;
    }
    return out;
}

TEST(EncodeDifferences, FindsWhatAByteLoopFinds) {
    struct Case {
        const char* what;
        size_t size;
        std::vector<size_t> changed;  // indices of b that differ from a
    };
    std::vector<size_t> every(4096);
    for (size_t i = 0; i < every.size(); ++i) every[i] = i;
    std::vector<size_t> everyThird;
    for (size_t i = 1; i < 4093; i += 3) everyThird.push_back(i);
    const Case cases[] = {
        {"equal", 4096, {}},
        {"empty", 0, {}},
        {"first and last byte", 4096, {0, 4095}},
        {"both edges of a word", 4096, {7, 8, 15, 16}},
        {"all bytes of one word", 64, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"all bytes of one word but one", 64, {8, 9, 10, 11, 13, 14, 15}},
        {"one byte of a word", 64, {19}},
        {"in a tail shorter than a word", 4093, {4088, 4090, 4092}},
        {"a chunk shorter than a word", 5, {0, 4}},
        {"every third byte", 4093, everyThird},
        {"every byte", 4096, every},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> a(c.size);
        for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint8_t> b = a;
        // Alternate the kinds of change: one bit, the whole byte.
        for (size_t k = 0; k < c.changed.size(); ++k) {
            size_t i = c.changed[k];
            b[i] = static_cast<uint8_t>(k % 2 ? ~a[i] : a[i] ^ 0x80);
        }
        Found expected = Reference(a, b);
        EXPECT_EQ(expected.size(), c.changed.size());
        // Positions from 1, and from a base near the top of the 32-bit range.
        for (uint32_t first : {1u, 0x7FFF0000u}) EXPECT_EQ(Fast(a, b, first), expected) << first;
    }
}

}  // namespace
}  // namespace kestravo
