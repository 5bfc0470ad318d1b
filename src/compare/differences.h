// SPDX-License-Identifier: MIT
// The inner loop of COMPAREFILE: finding the bytes at which two chunks differ.
// In a header so that the micro-benchmarks and the tests reach it directly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestravo {

// Calls found(i, a[i], b[i]) for every index i below n at which a and b
// differ, in ascending order of i. Equal chunks cost one memcmp; within a
// chunk that differs, equal 8-byte words are skipped and only the differing
// bytes of a word are visited.
template <class Found>
void ForEachDifference(const uint8_t* a, const uint8_t* b, size_t n, Found&& found) {
    if (n == 0 || std::memcmp(a, b, n) == 0) return;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // Little-endian: the lowest set bit lies in the first differing
            // byte of the word. Each differing byte is reported, then its
            // bits are cleared.
            uint64_t d = x ^ y;
            while (d != 0) {
                size_t k = static_cast<size_t>(std::countr_zero(d)) / 8;
                found(i + k, a[i + k], b[i + k]);
                d &= ~(uint64_t{0xFF} << (8 * k));
            }
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) found(i, a[i], b[i]);
    }
}

}  // namespace kestravo
