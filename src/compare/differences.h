// SPDX-License-Identifier: MIT
// The inner loop of COMPAREFILE: the difference records of two chunks. In a
// header so that the micro-benchmarks and the tests reach it directly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compare/result_format.h"

namespace kestravo {

// Writes the 6-byte record (position, a[i], b[i]) for every index i below n
// at which a and b differ, in ascending order of i, into out, which must
// have room for n records; the position of index i is first + i. Returns
// the number of records written. Equal chunks cost one memcmp; within a
// chunk that differs, equal 8-byte words are skipped, a word whose eight
// bytes all differ gives its eight records straight, and in any other word
// only the differing bytes are visited.
inline size_t EncodeDifferences(const uint8_t* a, const uint8_t* b, size_t n, uint32_t first,
                                uint8_t* out) {
    if (n == 0 || std::memcmp(a, b, n) == 0) return 0;
    uint8_t* const start = out;
    auto put = [&](size_t i) {
        result_format::EncodeRecord(out, first + static_cast<uint32_t>(i), a[i], b[i]);
        out += result_format::kRecordSize;
    };
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kLow = 0x0101010101010101u;
        constexpr uint64_t kHigh = 0x8080808080808080u;
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            uint64_t d = x ^ y;
            if (d == 0) continue;
            if (((d - kLow) & ~d & kHigh) == 0) {
                // No byte of d is zero: all eight bytes differ.
                for (size_t k = 0; k < 8; ++k) put(i + k);
                continue;
            }
            // Little-endian: the lowest set bit lies in the first differing
            // byte of the word. Each differing byte is recorded, then its
            // bits are cleared.
            while (d != 0) {
                size_t k = static_cast<size_t>(std::countr_zero(d)) / 8;
                put(i + k);
                d &= ~(uint64_t{0xFF} << (8 * k));
            }
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) put(i);
    }
    return static_cast<size_t>(out - start) / result_format::kRecordSize;
}

}  // namespace kestravo
