// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "host/host.h"
#include "host/posix/ops.h"
#include "host/common/time_stamp.h"
#include "kestravo.h"
#include "kestravo_ext.h"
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
    EXPECT_EQ(host::StampFromTime(std::numeric_limits<std::time_t>::min()), kFirstStamp);
    EXPECT_EQ(host::StampFromTime(std::numeric_limits<std::time_t>::max()), kLastStamp);
    EXPECT_EQ(host::StampFromTime(0), kFirstStamp);
    std::tm noon = ToTm({2010, 7, 14, 12, 30, 45});
    EXPECT_EQ(host::StampFromTime(mktime(&noon)), Stamp(2010, 7, 14, 12, 30, 44));
}

TEST(HostTimeStamp, UnpacksOnlyStampsThatNameACalendarTime) {
    for (uint32_t stamp : {kFirstStamp, kLastStamp, Stamp(2000, 2, 29, 13, 7, 58), Stamp(2023, 12, 31, 0, 0, 2)}) {
        std::tm local{};
        ASSERT_TRUE(host::UnpackStamp(stamp, local)) << std::hex << stamp;
        EXPECT_EQ(local.tm_isdst, -1);
        EXPECT_EQ(host::PackStamp(local), stamp);
        std::time_t time = 0;
        ASSERT_TRUE(host::TimeFromStamp(stamp, time));
        EXPECT_EQ(host::StampFromTime(time), stamp);
    }
    for (uint32_t stamp : {0u, Stamp(2001, 0, 1, 0, 0, 0), Stamp(2001, 13, 1, 0, 0, 0), Stamp(2001, 1, 0, 0, 0, 0),
                           Stamp(2001, 2, 29, 0, 0, 0), Stamp(2001, 4, 31, 0, 0, 0), Stamp(2001, 1, 1, 24, 0, 0),
                           Stamp(2001, 1, 1, 0, 60, 0), Stamp(2001, 1, 1, 0, 0, 0) | 30}) {
        std::tm local{};
        EXPECT_FALSE(host::UnpackStamp(stamp, local)) << std::hex << stamp;
        std::time_t time = 0;
        EXPECT_FALSE(host::TimeFromStamp(stamp, time));
    }
}

// A stamp in the hour that daylight saving time repeats is the earlier
// moment; one in the hour it skips is read with the offset before the
// change. Zones north and south, and one whose change is half an hour.
TEST(HostTimeStamp, TheRepeatedAndTheSkippedHourHaveOneAnswerInEveryZone) {
    struct Case {
        const char* zone;
        Fields local;
        std::time_t time;
        const char* what;
    } cases[] = {
        {"America/New_York", {2021, 11, 7, 1, 30, 0}, 1636263000, "repeated: 01:30 EDT, not EST"},
        {"America/New_York", {2021, 3, 14, 2, 30, 0}, 1615707000, "skipped: as 03:30 EDT"},
        {"America/New_York", {2021, 7, 1, 12, 0, 0}, 1625155200, "ordinary summer time"},
        {"America/New_York", {2021, 11, 7, 0, 58, 0}, 1636261080, "just before the repeated hour"},
        {"America/New_York", {2021, 11, 7, 2, 0, 0}, 1636268400, "just after it"},
        {"Australia/Sydney", {2021, 4, 4, 2, 30, 0}, 1617463800, "repeated, south"},
        {"Australia/Sydney", {2021, 10, 3, 2, 30, 0}, 1633192200, "skipped, south"},
        {"Australia/Lord_Howe", {2021, 4, 4, 1, 44, 0}, 1617461040, "repeated half hour"},
        {"Australia/Lord_Howe", {2021, 10, 3, 2, 14, 0}, 1633189440, "skipped half hour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        if (!testing::HasZone(c.zone)) {
            ADD_FAILURE() << "no zone data for " << c.zone << " (install tzdata)";
            continue;
        }
        testing::InZone zone(c.zone);
        const Fields& f = c.local;
        const uint32_t stamp = Stamp(f.year, f.month, f.day, f.hour, f.minute, f.second);
        std::time_t time = 0;
        ASSERT_TRUE(host::TimeFromStamp(stamp, time));
        EXPECT_EQ(time, c.time);
        // A time the clock shows packs back to its stamp, both passes of a
        // repeated one included.
        if (std::string(c.what).rfind("skipped", 0) != 0) {
            EXPECT_EQ(host::StampFromTime(c.time), stamp);
        }
    }
}

// Every stamp of a day with a change of offset, every two minutes, names a
// moment that packs back to it, except those in the skipped hour, which
// land an hour on.
TEST(HostTimeStamp, EveryStampOfAChangeDayComesBack) {
    if (!testing::HasZone("America/New_York")) GTEST_SKIP() << "no zone data for America/New_York";
    testing::InZone zone("America/New_York");
    for (int day : {14, 7}) {  // 2021-03-14 springs forward, 2021-11-07 falls back
        const int month = day == 14 ? 3 : 11;
        for (int minute = 0; minute < 24 * 60; minute += 2) {
            const uint32_t stamp = Stamp(2021, month, day, minute / 60, minute % 60, 0);
            std::time_t time = 0;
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

class HostStampOfFile : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::WriteFile(Path("f"), "x");
        fd_ = open(Path("f").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        TempDirTest::TearDown();
    }
    void SetTimes(std::time_t atime, std::time_t mtime, long mtimeNanoseconds) {
        timespec times[2] = {{atime, 0}, {mtime, mtimeNanoseconds}};
        ASSERT_EQ(futimens(fd_, times), 0);
    }
    struct stat Status() {
        struct stat st {};
        EXPECT_EQ(fstat(fd_, &st), 0);
        return st;
    }
    uint16_t handle() const { return static_cast<uint16_t>(fd_); }
    int fd_ = -1;
};

TEST_F(HostStampOfFile, ASetStampIsReadBackAndLeavesTheAccessTime) {
    SetTimes(1000000000, 1000000000, 0);
    const uint32_t stamp = Stamp(2001, 2, 3, 4, 5, 6);
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp), 0);
    uint32_t read = 0;
    ASSERT_EQ(host::Table().GetStamp(handle(), &read), 0);
    EXPECT_EQ(read, stamp);
    EXPECT_EQ(Status().st_mtim.tv_nsec, 0);
    EXPECT_EQ(Status().st_atim.tv_sec, 1000000000);
}

TEST_F(HostStampOfFile, SettingTheStampAFileAlreadyHasKeepsItsNanoseconds) {
    std::tm when = ToTm({2020, 6, 15, 12, 34, 57});
    const std::time_t mtime = mktime(&when);
    SetTimes(mtime, mtime, 123456789);
    uint32_t stamp = 0;
    ASSERT_EQ(host::Table().GetStamp(handle(), &stamp), 0);
    EXPECT_EQ(stamp, Stamp(2020, 6, 15, 12, 34, 56));
    const timespec ctime = Status().st_ctim;
    usleep(30000);
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp), 0);
    EXPECT_EQ(Status().st_mtim.tv_sec, mtime);
    EXPECT_EQ(Status().st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(Status().st_ctim.tv_sec, ctime.tv_sec);
    EXPECT_EQ(Status().st_ctim.tv_nsec, ctime.tv_nsec);
    // Two seconds on is another stamp: that one is written.
    ASSERT_EQ(host::Table().SetStamp(handle(), stamp + 1), 0);
    EXPECT_EQ(Status().st_mtim.tv_sec, mtime + 1);
    EXPECT_EQ(Status().st_mtim.tv_nsec, 0);
}

TEST_F(HostStampOfFile, AStampThatNamesNoTimeOrABadHandleChangesNothing) {
    SetTimes(1000000000, 1000000000, 5);
    EXPECT_EQ(host::Table().SetStamp(handle(), Stamp(2001, 2, 30, 0, 0, 0)), RC_INVALIDPARAM);
    EXPECT_EQ(host::Table().SetStamp(handle(), 0), RC_INVALIDPARAM);
    EXPECT_EQ(Status().st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Status().st_mtim.tv_nsec, 5);
    int closed = dup(fd_);
    close(closed);
    uint32_t stamp = 7;
    EXPECT_EQ(host::Table().GetStamp(static_cast<uint16_t>(closed), &stamp), RC_INVALIDHANDLE);
    EXPECT_EQ(host::Table().SetStamp(static_cast<uint16_t>(closed), kFirstStamp), RC_INVALIDHANDLE);
}

}  // namespace
}  // namespace kestravo
