// SPDX-License-Identifier: MIT
// kestravo_read_records against GETCOMPAREERRREC: for every range that
// matters, the bulk read gives what one GETCOMPAREERRREC per record gives
// (stopping at the first that fails), on a sound file and on one with a spot
// that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compare/compare_support.h"
#include "host/host.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Diff;
using testing::ResultBytes;
using testing::TempDirTest;
using testing::WriteFile;

// Records written by hand: record k has position k + 1 and the bytes k, ~k.
std::string ResultWithRecords(int32_t n, std::string_view tail = "") {
    std::vector<Diff> diffs;
    for (int32_t k = 0; k < n; ++k) {
        diffs.push_back({static_cast<uint32_t>(k + 1), static_cast<uint8_t>(k), static_cast<uint8_t>(~k)});
    }
    return ResultBytes(1, 0, 0, diffs) + std::string(tail);
}

// What GETCOMPAREERRREC gives for the records first, first + 1, ... up to
// count of them, stopping at the first that fails: the code (of the first
// record when it fails, else RC_OK) and the records read.
struct OneByOne {
    uint8_t code = RC_OK;
    std::vector<std::string> records;
    std::string firstBuffer;  // the first call's buffer, when it failed
};

OneByOne ReadOneByOne(const FILEINFO& info, int32_t first, int32_t count) {
    OneByOne out;
    for (int64_t i = first; i < int64_t{first} + count; ++i) {
        uint8_t rec[6];
        std::memset(rec, 0xEE, sizeof rec);
        uint8_t code = GETCOMPAREERRREC(&info, static_cast<int32_t>(i), rec);
        if (code != RC_OK) {
            if (out.records.empty()) {
                out.code = code;
                out.firstBuffer.assign(reinterpret_cast<char*>(rec), sizeof rec);
            }
            break;
        }
        out.records.emplace_back(reinterpret_cast<char*>(rec), sizeof rec);
    }
    return out;
}

// A file with a spot that cannot be read at byte offset g_badSpot, as a bad
// sector behaves: a read delivers the bytes before the spot and stops there,
// and a read that starts at or past it fails with a read fault.
uint64_t g_badSpot = UINT64_MAX;
uint16_t ReadBeforeBadSpot(uint16_t handle, void* buffer, size_t count, size_t* done) {
    uint32_t at = 0;
    if (uint16_t code = host::DefaultTable().Seek(handle, 0, host::Whence::Current, &at); code != 0) return code;
    if (at >= g_badSpot) {
        *done = 0;
        return RC_READFAULT;
    }
    const uint64_t room = g_badSpot - at;
    return host::DefaultTable().Read(handle, buffer, count < room ? count : static_cast<size_t>(room), done);
}

class ReadRecords : public TempDirTest {
protected:
    void Open(const std::string& bytes) {
        WriteFile(Path("RESULT"), bytes);
        std::memset(&info_, 0, sizeof info_);
        testing::CStr name("RESULT");
        std::memcpy(info_.Name, name.bytes, sizeof info_.Name);
        ASSERT_EQ(OPENCOMPAREFILE(&info_), RC_OK);
    }
    void TearDown() override {
        host::ResetTable();
        if (info_.FileVar.OpenState == STATE_OPEN) CLOSECOMPAREFILE(&info_);
        TempDirTest::TearDown();
    }
    // The bulk read of the same range, checked against one-by-one reads.
    void ExpectSameAsOneByOne(int32_t first, int32_t count) {
        SCOPED_TRACE("first " + std::to_string(first) + ", count " + std::to_string(count));
        OneByOne expected = ReadOneByOne(info_, first, count);
        std::vector<DIFFREC> out(count > 0 ? static_cast<size_t>(count) : 1);
        std::memset(out.data(), 0xEE, out.size() * sizeof(DIFFREC));
        int32_t got = -1;
        uint8_t code = kestravo_read_records(&info_, first, count, out.data(), &got);
        EXPECT_EQ(code, expected.code);
        ASSERT_EQ(got, static_cast<int32_t>(expected.records.size()));
        for (int32_t k = 0; k < got; ++k) {
            ASSERT_EQ(std::string(reinterpret_cast<char*>(&out[k]), sizeof(DIFFREC)), expected.records[k])
                << "record " << first + k;
        }
        if (got == 0 && count > 0) {
            // The first buffer holds what GETCOMPAREERRREC leaves in its own.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[0]), sizeof(DIFFREC)), expected.firstBuffer);
        }
    }
    FILEINFO info_{};
};

TEST_F(ReadRecords, EveryRangeGivesWhatGetCompareErrRecGives) {
    // More records than one read moves, so that a run spans several reads.
    constexpr int32_t n = 25000;
    Open(ResultWithRecords(n));
    struct Range {
        int32_t first, count;
    } ranges[] = {
        {0, 1}, {0, 7}, {0, n},          // from the first
        {n - 1, 1}, {n - 1, 5},          // the last, and past it
        {n - 3, 10}, {10, n},            // runs that stop at the end
        {n, 1}, {n + 10, 3},             // past the end: 100, nothing read
        {10919, 3}, {0, 10920}, {1, 10921},  // around one read's size
        {-1, 1}, {-1, 5}, {INT32_MIN, 2},    // negative: 100, nothing read
        {0x7FFFFFFF, 1}, {715827879, 2}, {715827880, 1},  // at and past 32-bit reach
        {0, 0}, {n, 0}, {-1, 0},         // count 0: RC_OK, nothing
    };
    for (const Range& r : ranges) ExpectSameAsOneByOne(r.first, r.count);
}

TEST_F(ReadRecords, AFileThatEndsInsideARecordOrHasNoneStopsWhereGetCompareErrRecDoes) {
    for (int32_t n : {0, 1, 3}) {
        for (std::string_view tail : {"", "\x01", "\x01\x02\x03\x04\x05"}) {
            SCOPED_TRACE(std::to_string(n) + " records and " + std::to_string(tail.size()) + " bytes");
            Open(ResultWithRecords(n, tail));
            for (int32_t first : {0, n - 1, n, n + 1}) {
                if (first >= 0) ExpectSameAsOneByOne(first, 4);
            }
            CLOSECOMPAREFILE(&info_);
            info_.FileVar.OpenState = STATE_CLOSED;
        }
    }
}

// A run stops where GETCOMPAREERRREC, record by record, stops: before the
// first record that cannot be read whole, with RC_OK and the records before
// it, or with that record's code when it is the first of the run (100 for a
// record cut short by the spot, 30 for one that starts at or past it). The
// spots: at and inside the first record, around the borders of one read's
// size (10920 records), inside the last record and at the end of the file;
// the runs: whole, across a read's border, and just before, at and after the
// record the spot is in.
TEST_F(ReadRecords, ARunStopsBeforeARecordThatCannotBeReadAsGetCompareErrRecDoes) {
    constexpr int32_t n = 25000;
    Open(ResultWithRecords(n));
    auto offsetOf = [](int64_t record) { return static_cast<uint64_t>(19 + 6 * record); };
    const uint64_t spots[] = {
        offsetOf(0),     offsetOf(0) + 3,     offsetOf(10919) + 5, offsetOf(10920),
        offsetOf(10920) + 1, offsetOf(21840), offsetOf(n - 1) + 4, offsetOf(n),
    };
    for (uint64_t spot : spots) {
        SCOPED_TRACE("a spot that cannot be read at byte " + std::to_string(spot));
        const auto bad = static_cast<int32_t>((spot - 19) / 6);  // the record it lies in
        g_badSpot = spot;
        host::Table().Read = ReadBeforeBadSpot;
        const struct {
            int32_t first, count;
        } runs[] = {{0, n}, {0, 10921}, {100, n}, {bad - 2, 5}, {bad, 3}, {bad + 1, 2}};
        for (const auto& run : runs) {
            if (run.first >= 0) ExpectSameAsOneByOne(run.first, run.count);
        }
        // The whole run gives every record before the spot's.
        std::vector<DIFFREC> out(n);
        int32_t got = -1;
        const uint8_t code = kestravo_read_records(&info_, 0, n, out.data(), &got);
        host::ResetTable();
        EXPECT_EQ(got, bad);
        EXPECT_EQ(code, bad > 0 ? RC_OK : spot == offsetOf(0) ? RC_READFAULT : RC_DISKREAD);
        if (got > 0) {
            const int32_t last = out[static_cast<size_t>(got) - 1].Position;  // packed: by value
            EXPECT_EQ(last, got);
        }
    }
}

TEST_F(ReadRecords, BadArgumentsAndARecordThatIsNotOpen) {
    Open(ResultWithRecords(3));
    DIFFREC out[3];
    int32_t got = -1;
    // A negative count, and no buffer for a count above 0: invalid parameter.
    EXPECT_EQ(kestravo_read_records(&info_, 0, -1, out, &got), RC_INVALIDPARAM);
    EXPECT_EQ(got, 0);
    got = -1;
    EXPECT_EQ(kestravo_read_records(&info_, 0, 2, nullptr, &got), RC_INVALIDPARAM);
    EXPECT_EQ(got, 0);
    // got may be left out.
    EXPECT_EQ(kestravo_read_records(&info_, 1, 2, out, nullptr), RC_OK);
    const int32_t position = out[1].Position;  // packed: by value
    EXPECT_EQ(position, 3);

    // After the close the copy of the record still shows the file open, as
    // for GETCOMPAREERRREC; a record never opened gives 103 like it does.
    FILEINFO closed = info_;
    closed.FileVar.OpenState = STATE_CLOSED;
    uint8_t rec[6];
    got = -1;
    EXPECT_EQ(kestravo_read_records(&closed, 0, 2, out, &got), GETCOMPAREERRREC(&closed, 0, rec));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(GETCOMPAREERRREC(&closed, 0, rec), RC_NOTOPEN);
    // Nothing is left pending: the next probe answers for its own file.
    testing::WriteFile(Path("plain"), "x");
    testing::CStr plain("plain");
    EXPECT_EQ(FILEEXIST(plain.get()), RC_OK);
}

}  // namespace
}  // namespace kestravo
