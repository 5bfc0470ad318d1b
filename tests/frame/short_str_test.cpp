// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "frame/short_str.h"

namespace kestravo {
namespace {

TEST(ShortStr, StoreKeepsTheFirstCapacityCharacters) {
    struct Case {
        std::string text;
        uint16_t capacity;
        std::string stored;
    } cases[] = {
        {"ABCDEF", 3, "ABC"},
        {"ABCDEF", 0, ""},
        {"ABCDEF", 6, "ABCDEF"},
        {"ABCDEF", 255, "ABCDEF"},
        {std::string(255, 'x'), 255, std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        // One length byte, 255 characters and one guard byte: at capacity 255 the check past the
        // capacity reads buffer[256], the last element.
        uint8_t buffer[257];
        // The fill must differ from zero and from the characters stored, or a stray write could go
        // unnoticed.
        std::memset(buffer, 0xEE, sizeof buffer);
        StoreShortStr(buffer, c.capacity, c.text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), buffer[0]), c.stored)
            << c.text << " into " << c.capacity;
        // Nothing beyond the capacity is written.
        EXPECT_EQ(buffer[1 + c.capacity], 0xEE);
    }
}

TEST(ShortStr, JoiningStopsAt255Characters) {
    ShortStr s = ShortStr::From(std::string(200, 'a'));
    // Only 55 of these 100 characters fit after the first 200; the rest are dropped without
    // wrapping the length.
    s.Append(std::string(100, 'b'));
    EXPECT_EQ(s.length(), 255);
    EXPECT_EQ(s.view(), std::string(200, 'a') + std::string(55, 'b'));
    s.Append('c');
    EXPECT_EQ(s.length(), 255);
    // A last character of 'b' shows that the full string dropped the 'c' instead of overwriting
    // its end.
    EXPECT_EQ(s.view().back(), 'b');
}

TEST(ShortStr, EqualityIsExactAndCaseTouchesOnlyTheAsciiLetters) {
    EXPECT_FALSE(ShortStr::From("abc") == ShortStr::From("ABC"));
    EXPECT_TRUE(ShortStr::From("ABC") == ShortStr::From("ABC"));
    EXPECT_FALSE(ShortStr::From("AB") == ShortStr::From("ABC"));
    // Every byte, 0xE9 (an accented ANSI letter) and UTF-8 bytes included.
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, 0xE9 becomes negative here, so the ranges below test the int c
        // instead.
        char in = static_cast<char>(c);
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(UpCase(in), lower ? static_cast<char>(c - 32) : in) << c;
        EXPECT_EQ(LowCase(in), upper ? static_cast<char>(c + 32) : in) << c;
        EXPECT_EQ(IsAsciiLetter(in), lower || upper) << c;
    }
}

TEST(ShortStr, CopyTakesTheLengthByteAndAllCharacters) {
    uint8_t caller[256];
    caller[0] = 255;
    // Each character equals its own index, so a shifted or truncated copy fails the comparison.
    for (int i = 1; i < 256; ++i) caller[i] = static_cast<uint8_t>(i);
    ShortStr copy = ShortStr::CopyFrom(caller);
    ASSERT_EQ(copy.length(), 255);
    EXPECT_EQ(std::memcmp(copy.bytes, caller, 256), 0);
}

}  // namespace
}  // namespace kestravo
