// SPDX-License-Identifier: MIT
// ShortStr: the library's text model. A length byte (0..255) followed by that
// many single-byte characters, no terminator. Storing into a destination of
// capacity c keeps the first min(L, c) characters; joining stops at 255;
// equality is exact; upper-casing changes only a..z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/common/ascii.h"

namespace kestravo {

inline constexpr uint16_t kShortStrCapacity = 255;

// A library-owned 256-byte ShortStr.
struct ShortStr {
    uint8_t bytes[256] = {};

    uint8_t length() const { return bytes[0]; }
    const char* data() const { return reinterpret_cast<const char*>(bytes + 1); }
    std::string_view view() const { return {data(), length()}; }

    // Copy a caller's text: the length byte and all L characters.
    static ShortStr CopyFrom(const uint8_t* text) {
        ShortStr s;
        s.bytes[0] = text[0];
        std::memcpy(s.bytes + 1, text + 1, text[0]);
        return s;
    }
    static ShortStr From(std::string_view text) {
        ShortStr s;
        s.Assign(text);
        return s;
    }
    // Store text, keeping at most 255 characters.
    void Assign(std::string_view text) {
        size_t n = text.size() < kShortStrCapacity ? text.size() : kShortStrCapacity;
        bytes[0] = static_cast<uint8_t>(n);
        std::memcpy(bytes + 1, text.data(), n);
    }
    // Join: append what fits within 255 characters.
    void Append(std::string_view text) {
        size_t room = kShortStrCapacity - length();
        size_t n = text.size() < room ? text.size() : room;
        std::memcpy(bytes + 1 + length(), text.data(), n);
        bytes[0] = static_cast<uint8_t>(length() + n);
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }

    bool operator==(const ShortStr& other) const { return view() == other.view(); }
};

// Store text into a caller's buffer of capacity c (0..255): at most c
// characters and the length byte.
inline void StoreShortStr(uint8_t* dest, uint16_t capacity, std::string_view text) {
    size_t cap = capacity < kShortStrCapacity ? capacity : kShortStrCapacity;
    size_t n = text.size() < cap ? text.size() : cap;
    std::memmove(dest + 1, text.data(), n);
    dest[0] = static_cast<uint8_t>(n);
}

}  // namespace kestravo
