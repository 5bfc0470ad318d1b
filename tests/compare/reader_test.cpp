// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Diff;
using testing::Hex;
using testing::MakeFile;
using testing::ResultBytes;
using testing::RunCompare;
using testing::TempDirTest;
using testing::WriteFile;

// Tests the reading side of compare results. A result file comes either from a real compare or
// from bytes written by hand; a test opens it through a FILEINFO and checks flags, count and
// records with the reader calls. RecordFor prepares the record that the open takes, CompareAndOpen
// runs a compare and opens what it produced, and Rec turns a six-byte record into text for the
// expectations. Each test closes the records it opened, as the fixture has no teardown of its own.
class ReaderTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::FixClock({0, 0, 0, 0});
    }
    // A record whose Name is set, as a caller prepares it; the rest is junk.
    static FILEINFO RecordFor(const std::string& name) {
        FILEINFO info;
        // The fill is not zero on purpose: an open that relied on a cleared field would trip over
        // 0x5A here.
        std::memset(&info, 0x5A, sizeof info);
        // Name is a length byte followed by the characters, with no terminator: "one" becomes 3,
        // 'o', 'n', 'e'. The name has to fit behind that byte.
        info.Name[0] = static_cast<uint8_t>(name.size());
        std::memcpy(info.Name + 1, name.data(), name.size());
        return info;
    }
    // Compare two files and open the result through the name handed back.
    FILEINFO CompareAndOpen(const std::string& first, const std::string& second) {
        testing::Outcome outcome = RunCompare(first, second);
        // EXPECT and not ASSERT, because ASSERT_* can only be used in a function that returns
        // void. After a failure the record is still returned, so the caller's own checks run on
        // it.
        EXPECT_EQ(outcome.code, RC_OK);
        FILEINFO info = RecordFor(outcome.resultName);
        EXPECT_EQ(OPENCOMPAREFILE(&info), RC_OK) << outcome.resultName;
        return info;
    }
    static std::string Rec(const uint8_t (&rec)[6]) {
        return Hex(std::string_view(reinterpret_cast<const char*>(rec), 6));
    }
};

TEST_F(ReaderTest, TheFlagsTellWhichPropertiesAreEqual) {
    struct Case {
        const char* what;
        std::string second;
        time_t secondTime;
        // The expected bits, each set when the property is equal. A second file of 4 bytes against
        // 3 clears only CMPATTR_SIZE; one dated 86400 seconds (a day) later clears only
        // CMPATTR_TIME.
        uint16_t flags;
    } cases[] = {
        {"all equal", "abc", testing::kSomeTime, CMPATTR_SIZE | CMPATTR_ATTR | CMPATTR_TIME},
        {"sizes differ", "abcd", testing::kSomeTime, CMPATTR_ATTR | CMPATTR_TIME},
        {"times differ", "abc", testing::kSomeTime + 86400, CMPATTR_SIZE | CMPATTR_ATTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(Path("one"), "abc");
        MakeFile(Path("two"), c.second, c.secondTime);
        FILEINFO info = CompareAndOpen("one", "two");
        // A start value with many bits set shows that the call replaces the whole word and does
        // not just add bits to it.
        uint16_t flags = 0xBEEF;
        EXPECT_EQ(CHECKCOMPAREATTR(&info, &flags), 1);
        EXPECT_EQ(flags, c.flags);
        CLOSECOMPAREFILE(&info);
        // All cases share one directory, so this file is removed before the next compare runs
        // there.
        unlink(Path("AAWFHRIE").c_str());
    }
}

TEST_F(ReaderTest, EqualFilesHaveNoRecords) {
    MakeFile(Path("one"), "same");
    MakeFile(Path("two"), "same");
    FILEINFO info = CompareAndOpen("one", "two");
    EXPECT_EQ(GETCOMPAREERRNUM(&info), 0);
    // Six different values, so that a write to any place of the buffer would show. With no
    // records, index 0 is already past the end.
    uint8_t rec[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(GETCOMPAREERRREC(&info, 0, rec), RC_DISKREAD);
    EXPECT_EQ(Rec(rec), "01 02 03 04 05 06");
    // The short read is reported by the return code alone; a result left pending here would
    // surface in a later, unrelated call.
    EXPECT_EQ(State().PendingIoResult, 0);
    CLOSECOMPAREFILE(&info);
}

TEST_F(ReaderTest, RecordsAreReadByIndexInAnyOrderAndAsOftenAsWanted) {
    // The files differ at the 3rd, 6th and 8th byte: c/d, f/- and h/H. A record is the position
    // counted from 1 in four bytes, low-order first, then the byte of the first file and that of
    // the second, so the 6th gives 06 00 00 00 66 2D.
    MakeFile(Path("one"), "abcdefgh");
    MakeFile(Path("two"), "abdde-gH");
    FILEINFO info = CompareAndOpen("one", "two");
    FILEINFO before;
    // Copied as raw bytes, padding included, because the memcmp at the end compares every byte and
    // a plain assignment need not carry padding over.
    std::memcpy(&before, &info, sizeof info);
    struct Case {
        int32_t index;
        uint8_t code;
        const char* rec;  // after the call, starting from AA AA AA AA AA AA
    } cases[] = {
        {2, RC_OK, "08 00 00 00 68 48"},
        {0, RC_OK, "03 00 00 00 63 64"},
        {1, RC_OK, "06 00 00 00 66 2D"},
        // Past the last record: the read comes short, nothing is there.
        {3, RC_DISKREAD, "AA AA AA AA AA AA"},
        {1000, RC_DISKREAD, "AA AA AA AA AA AA"},
        // No record has a negative number; nothing is read.
        {-1, RC_DISKREAD, "AA AA AA AA AA AA"},
        {-3, RC_DISKREAD, "AA AA AA AA AA AA"},
        {INT32_MIN, RC_DISKREAD, "AA AA AA AA AA AA"},
        // 19 + 6 * index wraps in 32 bits to offset 3, into the signature:
        // a record that far cannot be reached, and is not faked.
        {715827880, RC_DISKREAD, "AA AA AA AA AA AA"},
        {INT32_MAX, RC_DISKREAD, "AA AA AA AA AA AA"},
    };
    // The second round repeats the good reads after the failed ones, which shows that a failure
    // does not spoil the open file.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.index);
            uint8_t rec[6];
            std::memset(rec, 0xAA, sizeof rec);
            EXPECT_EQ(GETCOMPAREERRREC(&info, c.index, rec), c.code);
            EXPECT_EQ(Rec(rec), c.rec);
            EXPECT_EQ(State().PendingIoResult, 0);
            // Count and flags are asked for between the record reads, so no operation can depend
            // on where the one before it left the file position.
            EXPECT_EQ(GETCOMPAREERRNUM(&info), 3);
            uint16_t flags = 0;
            EXPECT_EQ(CHECKCOMPAREATTR(&info, &flags), 1);
            EXPECT_EQ(flags, CMPATTR_SIZE | CMPATTR_ATTR | CMPATTR_TIME);
        }
    }
    // The reading operations work on copies: the caller's record is as it was.
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    CLOSECOMPAREFILE(&info);
}

TEST_F(ReaderTest, FilesWrittenByHandAreReadByTheirBytes) {
    // The layout the cases cut and alter: signature in bytes 0 to 11, one byte each for size,
    // attribute and time at 12 to 14 (zero means equal, any other value different), the count in
    // four bytes at 15, records of six bytes from 19. So valid is 25 bytes long, and its first 22
    // end three bytes into the record.
    std::string sig = "Compfilev1.0";
    std::string valid = ResultBytes(0, 0, 0, {{7, 1, 2}});
    struct Case {
        const char* what;
        std::string contents;
        // Only the twelve signature bytes decide this. A file that ends right after them opens
        // with RC_OK, and what is lacking shows later: answer 0 with the flags untouched, and a
        // count of 0.
        uint8_t open;
        uint8_t attr;       // CHECKCOMPAREATTR's answer (when the open worked)
        uint16_t flags;     // Flags afterwards, starting from 0xBEEF
        // The stored number, not one worked out from the file's length. Bytes that are not there
        // count as zero: 2C 01 alone gives 0x012C, or 300, though the file holds no record.
        int32_t count;      // GETCOMPAREERRNUM
        uint8_t rec0;       // GETCOMPAREERRREC of index 0
        const char* rec;    // Rec afterwards, starting from AA AA AA AA AA AA
    } cases[] = {
        {"a valid file", valid, RC_OK, 1, 7, 1, RC_OK, "07 00 00 00 01 02"},
        {"flag bytes 00 02 00", sig + std::string("\0\2\0\0\0\0\0", 7), RC_OK, 1,
         CMPATTR_SIZE | CMPATTR_TIME, 0, RC_DISKREAD, "AA AA AA AA AA AA"},
        {"flag bytes FF 00 01", sig + std::string("\xff\0\1\0\0\0\0", 7), RC_OK, 1, CMPATTR_ATTR,
         0, RC_DISKREAD, "AA AA AA AA AA AA"},
        {"the signature alone", sig, RC_OK, 0, 0xBEEF, 0, RC_DISKREAD, "AA AA AA AA AA AA"},
        // Two bytes of the count: they are its low-order bytes.
        {"17 bytes", sig + std::string("\0\0\0\x2c\x01", 5), RC_OK, 1, 7, 300, RC_DISKREAD,
         "AA AA AA AA AA AA"},
        // Three bytes of a record land in the first places of Rec.
        {"a cut record", valid.substr(0, 22), RC_OK, 1, 7, 1, RC_DISKREAD, "07 00 00 AA AA AA"},
        {"11 bytes", sig.substr(0, 11), RC_BADSIGNATURE, 0, 0, 0, 0, ""},
        {"an empty file", "", RC_BADSIGNATURE, 0, 0, 0, 0, ""},
        {"a small c in front", "c" + valid.substr(1), RC_BADSIGNATURE, 0, 0, 0, 0, ""},
        {"version 1.1", "Compfilev1.1" + valid.substr(12), RC_BADSIGNATURE, 0, 0, 0, 0, ""},
        {"a length byte in front", "\x0c" + valid, RC_BADSIGNATURE, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("RESULT"), c.contents);
        size_t descriptors = testing::OpenDescriptors();
        // The lower-case name has to find the file RESULT on disk.
        FILEINFO info = RecordFor("result");
        ASSERT_EQ(OPENCOMPAREFILE(&info), c.open);
        if (c.open != RC_OK) {
            // Closed again: nothing is held open, the record reads closed,
            // and a reader operation finds it not open.
            EXPECT_EQ(info.FileVar.OpenState, STATE_CLOSED);
            EXPECT_EQ(testing::OpenDescriptors(), descriptors);
            // The code comes back in the place of the count.
            EXPECT_EQ(GETCOMPAREERRNUM(&info), RC_NOTOPEN);
            uint8_t rec[6] = {};
            EXPECT_EQ(GETCOMPAREERRREC(&info, 0, rec), RC_NOTOPEN);
            EXPECT_EQ(State().PendingIoResult, 0);
            // The refused file must still be there: a failed open closes it but does not delete
            // it.
            EXPECT_EQ(unlink(Path("RESULT").c_str()), 0);
            continue;
        }
        EXPECT_EQ(info.FileVar.OpenState, STATE_OPEN);
        uint16_t flags = 0xBEEF;
        EXPECT_EQ(CHECKCOMPAREATTR(&info, &flags), c.attr);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(State().PendingIoResult, 0);
        EXPECT_EQ(GETCOMPAREERRNUM(&info), c.count);
        // Nothing pending afterwards: the next probe still answers 0.
        EXPECT_EQ(State().PendingIoResult, 0);
        testing::CStr probe("RESULT");
        EXPECT_EQ(FILEEXIST(probe.get()), RC_OK);
        uint8_t rec[6];
        std::memset(rec, 0xAA, sizeof rec);
        EXPECT_EQ(GETCOMPAREERRREC(&info, 0, rec), c.rec0);
        EXPECT_EQ(Rec(rec), c.rec);
        CLOSECOMPAREFILE(&info);
        // The close gives back what the open took, so the number is the one counted before the
        // open.
        EXPECT_EQ(testing::OpenDescriptors(), descriptors);
    }
}

TEST_F(ReaderTest, SeveralResultFilesAreOpenAtOnceInTheirOwnRecords) {
    WriteFile(Path("ONE"), ResultBytes(0, 1, 0, {{5, 'a', 'b'}}));
    WriteFile(Path("TWO"), ResultBytes(1, 0, 1, {{9, 'x', 'y'}, {10, 'z', 'w'}}));
    FILEINFO one = RecordFor("one");
    FILEINFO two = RecordFor("two");
    ASSERT_EQ(OPENCOMPAREFILE(&one), RC_OK);
    ASSERT_EQ(OPENCOMPAREFILE(&two), RC_OK);
    uint8_t rec[6];
    // The calls switch between the two records from here on; a position or handle shared by both
    // would give one file's data for the other.
    EXPECT_EQ(GETCOMPAREERRNUM(&two), 2);
    EXPECT_EQ(GETCOMPAREERRREC(&one, 0, rec), RC_OK);
    EXPECT_EQ(Rec(rec), "05 00 00 00 61 62");
    EXPECT_EQ(GETCOMPAREERRNUM(&one), 1);
    EXPECT_EQ(GETCOMPAREERRREC(&two, 1, rec), RC_OK);
    EXPECT_EQ(Rec(rec), "0A 00 00 00 7A 77");
    uint16_t flags = 0;
    EXPECT_EQ(CHECKCOMPAREATTR(&two, &flags), 1);
    EXPECT_EQ(flags, CMPATTR_ATTR);
    CLOSECOMPAREFILE(&one);
    CLOSECOMPAREFILE(&two);
}

// A result file that may not be written (read-only, here; another user's or
// one on a read-only mount alike) is read all the same, and stays exactly
// as it was: the reader opens it for reading only.
TEST_F(ReaderTest, AResultFileThatMayNotBeWrittenIsReadAndLeftAsItWas) {
    WriteFile(Path("READONLY"), ResultBytes(0, 1, 0, {{5, 'a', 'b'}}));
    ASSERT_TRUE(testing::MakeReadOnly(Path("READONLY")));
    const testing::FileMark before = testing::MarkOf(Path("READONLY"));
    // If no real mark could be taken, two empty ones would compare equal below and prove nothing.
    ASSERT_NE(before.modified, 0);
    FILEINFO info = RecordFor("readonly");
    ASSERT_EQ(OPENCOMPAREFILE(&info), RC_OK);
    uint16_t flags = 0;
    EXPECT_EQ(CHECKCOMPAREATTR(&info, &flags), 1);
    EXPECT_EQ(flags, CMPATTR_SIZE | CMPATTR_TIME);
    EXPECT_EQ(GETCOMPAREERRNUM(&info), 1);
    uint8_t rec[6];
    EXPECT_EQ(GETCOMPAREERRREC(&info, 0, rec), RC_OK);
    EXPECT_EQ(Rec(rec), "05 00 00 00 61 62");
    CLOSECOMPAREFILE(&info);
    // Taken after the close, so that a change made by closing would be seen as well.
    const testing::FileMark after = testing::MarkOf(Path("READONLY"));
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_EQ(after.changed, before.changed);
}

// --- Fatal errors ----------------------------------------------------------

std::string FatalMessage(uint16_t number, uint16_t checkSite) {
    // Builds a pattern for the whole error output. The death test searches for a match anywhere,
    // so without the anchors at both ends extra text would go unnoticed.
    std::string pattern = "^";
    for (char ch : FormatRunError(number, kCodeUnit, checkSite)) {
        // A bare dot would match any character. It is the only one escaped, so the message must
        // hold no other character with a meaning in a pattern.
        if (ch == '.') pattern += '\\';
        pattern += ch;
    }
    return pattern + "\n$";
}

TEST_F(ReaderTest, AFileThatCannotBeOpenedOrARecordThatIsNotOpenEndsTheCaller) {
    ASSERT_TRUE(testing::MakeDirectory(Path("FOLDER")));
    // Eight bytes, fewer than the signature's twelve, so opening this file returns RC_BADSIGNATURE
    // and does not end the process.
    WriteFile(Path("SHORT"), "Compfile");
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing and each builds its own record
        // when called.
        void (*call)();
        uint16_t number;
        uint16_t checkSite;
    } cases[] = {
        {"a missing file",
         [] {
             FILEINFO info = RecordFor("missing");
             OPENCOMPAREFILE(&info);
         },
         RC_FILENOTFOUND, site::kOpenCompareOpen},
        {"a file in a missing directory",
         [] {
             FILEINFO info = RecordFor("nodir\\missing");
             OPENCOMPAREFILE(&info);
         },
         RC_PATHNOTFOUND, site::kOpenCompareOpen},
        {"a directory",
         [] {
             FILEINFO info = RecordFor("folder");
             OPENCOMPAREFILE(&info);
         },
         RC_ACCESSDENIED, site::kOpenCompareOpen},
        {"the flags of a record that is not open",
         [] {
             FILEINFO info = RecordFor("short");
             // The refused open is what puts the record into the closed state; before it,
             // OpenState is only junk. With any other answer the lambda returns, and the case
             // fails because the process did not exit.
             if (OPENCOMPAREFILE(&info) != RC_BADSIGNATURE) return;
             uint16_t flags = 0;
             CHECKCOMPAREATTR(&info, &flags);
         },
         RC_NOTOPEN, site::kCheckAttrSeek},
        {"closing a record that is not open",
         [] {
             FILEINFO info = RecordFor("short");
             if (OPENCOMPAREFILE(&info) != RC_BADSIGNATURE) return;
             CLOSECOMPAREFILE(&info);
         },
         RC_NOTOPEN, site::kCloseCompareClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call runs in a child process, so the test itself goes on. The error number has to be
        // the exit status as well as appear in the message, and the check site tells which step
        // ended the process.
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(c.number), FatalMessage(c.number, c.checkSite));
    }
}

}  // namespace
}  // namespace kestravo
