// SPDX-License-Identifier: MIT
#include "host/common/time_stamp.h"

#include <cerrno>

namespace kestravo::host {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

uint32_t PackStamp(const std::tm& local) {
    int year = local.tm_year + 1900;
    if (year < 1980) return kFirstStamp;
    if (year > 2107) return kLastStamp;
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
    return date << 16 | time;
}

uint32_t StampFromTime(int64_t time) {
    std::tm local{};
    if (!LocalFields(time, local)) return time < 0 ? kFirstStamp : kLastStamp;
    return PackStamp(local);
}

bool UnpackStamp(uint32_t stamp, std::tm& local) {
    int year = static_cast<int>(stamp >> 25) + 1980;
    int month = static_cast<int>(stamp >> 21 & 0xF);
    int day = static_cast<int>(stamp >> 16 & 0x1F);
    int hour = static_cast<int>(stamp >> 11 & 0x1F);
    int minute = static_cast<int>(stamp >> 5 & 0x3F);
    int second = static_cast<int>(stamp & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 58) {
        return false;
    }
    local = std::tm{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return true;
}

namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The zone's offset from UTC, in seconds, at a host time: what the clock
// shows there, read as UTC, less the time itself.
bool OffsetAt(int64_t time, long& offset) {
    std::tm local{};
    if (!LocalFields(time, local)) return false;
    const int64_t shown = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
                          local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    offset = static_cast<long>(shown - time);
    return true;
}

bool ShowsAs(int64_t time, const std::tm& wanted) {
    std::tm local{};
    if (!LocalFields(time, local)) return false;
    return local.tm_year == wanted.tm_year && local.tm_mon == wanted.tm_mon &&
           local.tm_mday == wanted.tm_mday && local.tm_hour == wanted.tm_hour &&
           local.tm_min == wanted.tm_min && local.tm_sec == wanted.tm_sec;
}

}  // namespace

// One rule in every zone, whatever mktime would guess:
// - a local time that the clock shows once is that moment;
// - one that it shows twice (the hour repeated when daylight saving time
//   ends) is the earlier moment, the first pass, still on daylight time;
// - one that it never shows (the hour skipped when daylight saving time
//   begins) is read with the offset in force before the change, so it lands
//   as far past the change as it names: 02:30 on the night New York springs
//   forward is 03:30 daylight time.
// Offsets are taken a day before and a day after; a zone that changes its
// offset twice within two days is not told apart.
bool TimeFromStamp(uint32_t stamp, int64_t& time) {
    std::tm local;
    if (!UnpackStamp(stamp, local)) return false;
    const int64_t asUtc =
        DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    long before = 0;
    long after = 0;
    if (!OffsetAt(asUtc - 86400, before) || !OffsetAt(asUtc + 86400, after)) return false;
    const int64_t first = asUtc - before;
    const int64_t second = asUtc - after;
    const bool firstShows = ShowsAs(first, local);
    const bool secondShows = ShowsAs(second, local);
    if (firstShows && secondShows) {
        time = first < second ? first : second;
    } else if (secondShows) {
        time = second;
    } else {
        time = first;  // shown once under the earlier offset, or never
    }
    return true;
}

}  // namespace kestravo::host
