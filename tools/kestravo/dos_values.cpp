// SPDX-License-Identifier: MIT
#include "dos_values.h"

#include <charconv>
#include <cstdio>

namespace kestravo::tool {

namespace {

// Converts DOS attribute words and packed time stamps to text and back, keeping no state between
// calls. The letter at index n here stands for bit n, and both attribute functions rely on that,
// so reordering the string changes printing and parsing together. The stamp formatter unpacks the
// bit fields unchecked, while the stamp parser checks layout, digits and calendar before it packs,
// so not every formatted stamp parses back.
constexpr char kAttrLetters[] = "RHSVDA";

// Parses exactly `digits` decimal digits at text[at].
std::optional<unsigned> Digits(std::string_view text, size_t at, size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12 because it indexes the table; ParseStamp tests it before calling
    // here.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string AttrLetters(uint16_t attr) {
    std::string text(6, '-');
    for (size_t bit = 0; bit < 6; ++bit)
        if (attr & (1u << bit)) text[bit] = kAttrLetters[bit];
    return text;
}

std::optional<uint16_t> ParseAttr(std::string_view text) {
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        // from_chars stops at the first character it cannot use, so the end test rejects "12x". A
        // bare "0x" is too short for the hex branch, parses as decimal 0 and fails the same way.
        if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
            return std::nullopt;
        return static_cast<uint16_t>(value);
    }
    // Empty text or dashes alone leave this at 0, which is returned as a valid word, not as a
    // failure.
    uint16_t attr = 0;
    for (char c : text) {
        if (c == '-') continue;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        bool known = false;
        for (size_t bit = 0; bit < 6; ++bit) {
            if (kAttrLetters[bit] == upper) {
                attr = static_cast<uint16_t>(attr | (1u << bit));
                known = true;
            }
        }
        if (!known) return std::nullopt;
    }
    return attr;
}

std::string FormatStamp(uint32_t stamp) {
    const unsigned time = stamp & 0xFFFF;
    const unsigned date = stamp >> 16;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 0xF, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                  (time & 0x1F) * 2);
    return text;
}

std::optional<uint32_t> ParseStamp(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, 19 characters.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2),
               hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
               second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // 2107 is 1980 + 127, the most that the seven year bits hold.
    if (*year < 1980 || *year > 2107 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const uint32_t date = ((*year - 1980) << 9) | (*month << 5) | *day;
    // 12:30:45 packs to 0x6000 | 0x3C0 | 22 = 0x63D6, which FormatStamp shows as 12:30:44.
    const uint32_t time = (*hour << 11) | (*minute << 5) | (*second / 2);
    return (date << 16) | time;
}

}  // namespace kestravo::tool
