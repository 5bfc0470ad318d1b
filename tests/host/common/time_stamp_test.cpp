// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/time_stamp.h"
#include "host/host.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/host_test.h"
#include "support/local_time.h"
#include "support/temp_dir.h"
#include "support/zone.h"

namespace kestravo {
namespace {

using host::kFirstStamp;
using host::kLastStamp;

struct Fields {
    int year, month, day, hour, minute, second;
};

std::tm ToTm(const Fields& f) { return testing::LocalTm(f.year, f.month, f.day, f.hour, f.minute, f.second); }

constexpr uint32_t Stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                         uint32_t second) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

TEST(HostTimeStamp, PacksLocalFieldsAndClampsToTheRangeOfTheFormat) {
    struct Case {
        Fields local;
        uint32_t stamp;
    } cases[] = {
        {{1980, 1, 1, 0, 0, 0}, 0x00210000},
        {{2001, 2, 3, 4, 5, 6}, Stamp(2001, 2, 3, 4, 5, 6)},
        {{2024, 2, 29, 23, 59, 59}, Stamp(2024, 2, 29, 23, 59, 58)},  // odd seconds round down
        {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
        {{2107, 12, 31, 23, 59, 59}, kLastStamp},
        {{1979, 12, 31, 23, 59, 59}, kFirstStamp},
        {{1970, 1, 1, 0, 0, 0}, kFirstStamp},
        {{2108, 1, 1, 0, 0, 0}, kLastStamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local.year);
        EXPECT_EQ(host::PackStamp(ToTm(c.local)), c.stamp);
    }
    EXPECT_EQ(host::StampFromTime(std::numeric_limits<int64_t>::min()), kFirstStamp);
    EXPECT_EQ(host::StampFromTime(std::numeric_limits<int64_t>::max()), kLastStamp);
    EXPECT_EQ(host::StampFromTime(0), kFirstStamp);
    EXPECT_EQ(host::StampFromTime(testing::LocalSeconds(2010, 7, 14, 12, 30, 45)), Stamp(2010, 7, 14, 12, 30, 44));
}

TEST(HostTimeStamp, UnpacksOnlyStampsThatNameACalendarTime) {
    for (uint32_t stamp : {kFirstStamp, kLastStamp, Stamp(2000, 2, 29, 13, 7, 58), Stamp(2023, 12, 31, 0, 0, 2)}) {
        std::tm local{};
        ASSERT_TRUE(host::UnpackStamp(stamp, local)) << std::hex << stamp;
        EXPECT_EQ(local.tm_isdst, -1);
        EXPECT_EQ(host::PackStamp(local), stamp);
        int64_t time = 0;
        ASSERT_TRUE(host::TimeFromStamp(stamp, time));
        EXPECT_EQ(host::StampFromTime(time), stamp);
    }
    for (uint32_t stamp : {0u, Stamp(2001, 0, 1, 0, 0, 0), Stamp(2001, 13, 1, 0, 0, 0), Stamp(2001, 1, 0, 0, 0, 0),
                           Stamp(2001, 2, 29, 0, 0, 0), Stamp(2001, 4, 31, 0, 0, 0), Stamp(2001, 1, 1, 24, 0, 0),
                           Stamp(2001, 1, 1, 0, 60, 0), Stamp(2001, 1, 1, 0, 0, 0) | 30}) {
        std::tm local{};
        EXPECT_FALSE(host::UnpackStamp(stamp, local)) << std::hex << stamp;
        int64_t time = 0;
        EXPECT_FALSE(host::TimeFromStamp(stamp, time));
    }
}

// A stamp in the hour that daylight saving time repeats is the earlier
// moment; one in the hour it skips is read with the offset before the
// change. Zones north and south, and one whose change is half an hour.
struct ZoneCase {
    Fields local;
    int64_t time;
    const char* what;
};
struct ZoneRows {
    const char* zone;
    std::vector<ZoneCase> cases;
};

// The zone, as CTest and GoogleTest name a case.
void PrintTo(const ZoneRows& rows, std::ostream* os) { *os << rows.zone; }

class HostTimeStampInZone : public ::testing::TestWithParam<ZoneRows> {};

TEST_P(HostTimeStampInZone, TheRepeatedAndTheSkippedHourHaveOneAnswer) {
    const ZoneRows& rows = GetParam();
    if (const std::string why = testing::ZoneUnavailable(rows.zone); !why.empty()) {
        // Where the test chooses its zone only missing zone data stops it.
        if (testing::kTestChoosesZone) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    testing::InZone zone(rows.zone);
    for (const ZoneCase& c : rows.cases) {
        SCOPED_TRACE(std::string(rows.zone) + ": " + c.what);
        const Fields& f = c.local;
        const uint32_t stamp = Stamp(f.year, f.month, f.day, f.hour, f.minute, f.second);
        int64_t time = 0;
        ASSERT_TRUE(host::TimeFromStamp(stamp, time));
        EXPECT_EQ(time, c.time);
        // A time the clock shows packs back to its stamp, both passes of a
        // repeated one included.
        if (std::string(c.what).rfind("skipped", 0) != 0) {
            EXPECT_EQ(host::StampFromTime(c.time), stamp);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, HostTimeStampInZone,
    ::testing::Values(
        ZoneRows{"America/New_York",
                 {{{2021, 11, 7, 1, 30, 0}, 1636263000, "repeated: 01:30 EDT, not EST"},
                  {{2021, 3, 14, 2, 30, 0}, 1615707000, "skipped: as 03:30 EDT"},
                  {{2021, 7, 1, 12, 0, 0}, 1625155200, "ordinary summer time"},
                  {{2021, 11, 7, 0, 58, 0}, 1636261080, "just before the repeated hour"},
                  {{2021, 11, 7, 2, 0, 0}, 1636268400, "just after it"}}},
        ZoneRows{"Australia/Sydney",
                 {{{2021, 4, 4, 2, 30, 0}, 1617463800, "repeated, south"},
                  {{2021, 10, 3, 2, 30, 0}, 1633192200, "skipped, south"}}},
        ZoneRows{"Australia/Lord_Howe",
                 {{{2021, 4, 4, 1, 44, 0}, 1617461040, "repeated half hour"},
                  {{2021, 10, 3, 2, 14, 0}, 1633189440, "skipped half hour"}}}),
    [](const ::testing::TestParamInfo<ZoneRows>& info) {
        std::string name = info.param.zone;
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        return name;
    });

// Every stamp of a day with a change of offset, every two minutes, names a
// moment that packs back to it, except those in the skipped hour, which
// land an hour on.
TEST(HostTimeStamp, EveryStampOfAChangeDayComesBack) {
    if (const std::string why = testing::ZoneUnavailable("America/New_York"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testing::InZone zone("America/New_York");
    for (int day : {14, 7}) {  // 2021-03-14 springs forward, 2021-11-07 falls back
        const int month = day == 14 ? 3 : 11;
        for (int minute = 0; minute < 24 * 60; minute += 2) {
            const uint32_t stamp = Stamp(2021, month, day, minute / 60, minute % 60, 0);
            int64_t time = 0;
            ASSERT_TRUE(host::TimeFromStamp(stamp, time));
            const bool skipped = month == 3 && minute / 60 == 2;
            const uint32_t back = host::StampFromTime(time);
            if (skipped) {
                EXPECT_EQ(back, Stamp(2021, month, day, 3, minute % 60, 0)) << minute;
            } else {
                EXPECT_EQ(back, stamp) << minute;
            }
        }
    }
}

// The host's own stamp entries on an open file: the file opened as the
// library opens one whose stamp it sets, its times set and read by name
// with the host's own calls (support/host_test.h).
class HostStampOfFile : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::WriteFile(Path("f"), "x");
        ASSERT_EQ(host::Table().OpenToChange("f", &handle_), 0);
        open_ = true;
    }
    void TearDown() override {
        if (open_) {
            EXPECT_EQ(host::Table().Close(handle_), 0);
        }
        TempDirTest::TearDown();
    }
    void SetTimes(int64_t seconds, long nanoseconds) {
        ASSERT_TRUE(testing::SetModificationTime(Path("f"), seconds, nanoseconds));
    }
    testing::FileTimes Times() const { return testing::TimesOf(Path("f")); }
    uint16_t handle() const { return handle_; }

private:
    uint16_t handle_ = 0;
    bool open_ = false;
};

constexpr int64_t kNs = 1000000000;

TEST_F(HostStampOfFile, ASetStampIsReadBackAndLeavesTheAccessTime) {
    SetTimes(1000000000, 0);
    const uint32_t stamp = Stamp(2001, 2, 3, 4, 5, 6);
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp), 0);
    uint32_t read = 0;
    ASSERT_EQ(host::Table().GetStamp(handle(), &read), 0);
    EXPECT_EQ(read, stamp);
    EXPECT_EQ(Times().modified % kNs, 0);
    EXPECT_EQ(Times().accessed, 1000000000 * kNs);
}

TEST_F(HostStampOfFile, SettingTheStampAFileAlreadyHasKeepsItsNanoseconds) {
    // A fraction that the finest unit of every host (100 ns) holds.
    constexpr long kFraction = 123456700;
    const int64_t mtime = testing::LocalSeconds(2020, 6, 15, 12, 34, 57);
    SetTimes(mtime, kFraction);
    uint32_t stamp = 0;
    ASSERT_EQ(host::Table().GetStamp(handle(), &stamp), 0);
    EXPECT_EQ(stamp, Stamp(2020, 6, 15, 12, 34, 56));
    const int64_t ctime = Times().changed;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp), 0);
    EXPECT_EQ(Times().modified, mtime * kNs + kFraction);
    EXPECT_EQ(Times().changed, ctime);
    // Two seconds on is another stamp: that one is written.
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp + 1), 0);
    EXPECT_EQ(Times().modified, (mtime + 1) * kNs);
}

TEST_F(HostStampOfFile, AStampThatNamesNoTimeOrABadHandleChangesNothing) {
    constexpr long kFraction = 500;
    SetTimes(1000000000, kFraction);
    EXPECT_EQ(host::Table().SetStamp(handle(), Stamp(2001, 2, 30, 0, 0, 0)), RC_INVALIDPARAM);
    EXPECT_EQ(host::Table().SetStamp(handle(), 0), RC_INVALIDPARAM);
    EXPECT_EQ(Times().modified, 1000000000 * kNs + kFraction);
    // A handle the host gave and took back again.
    uint16_t closed = 0;
    ASSERT_EQ(host::Table().OpenForReading("f", &closed), 0);
    ASSERT_EQ(host::Table().Close(closed), 0);
    uint32_t stamp = 7;
    EXPECT_EQ(host::Table().GetStamp(closed, &stamp), RC_INVALIDHANDLE);
    EXPECT_EQ(host::Table().SetStamp(closed, kFirstStamp), RC_INVALIDHANDLE);
}

}  // namespace
}  // namespace kestravo
