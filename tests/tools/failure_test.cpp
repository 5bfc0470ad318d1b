// SPDX-License-Identifier: MIT
// The tool's words for the library's failures: the sentences name the right
// step and file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "json.h"
#include "kestravo.h"
#include "progress.h"

namespace kestravo::tool {
namespace {

struct FatalCase {
    Call call;
    CallNames names;
    unsigned number;
    uint16_t offset;
    std::string sentence;
};

TEST(ToolFailureTest, FatalErrorsNameTheStepAndTheFile) {
    const CallNames copy{"a.txt", "nodir/b.txt", {}};
    const CallNames compare{"one", "two", "/work/here"};
    const FatalCase cases[] = {
        {Call::CopyFile, copy, 3, 0x0301, "cannot create 'nodir/b.txt': path not found (3)"},
        {Call::CopyFile, copy, 5, 0x0300, "cannot open 'a.txt': access denied (5)"},
        {Call::CopyFile, copy, 29, 0x0302, "cannot read 'a.txt': write fault (29)"},
        {Call::CopyFile, copy, 39, 0x0303, "cannot write 'nodir/b.txt': disk full (39)"},
        {Call::CopyFile, copy, 5, 0x0200, "cannot open 'a.txt': access denied (5)"},
        {Call::CopyFile, copy, 5, 0x0210,
         "cannot open 'a.txt' or 'nodir/b.txt': access denied (5)"},
        {Call::RenameFile, copy, 5, 0x0310, "cannot erase 'a.txt': access denied (5)"},
        {Call::CompareFile, compare, 5, 0x0400,
         "cannot create a result file in '/work/here': access denied (5)"},
        {Call::CompareFile, compare, 101, 0x040B,
         "cannot write a result file in '/work/here': disk write error (101)"},
        {Call::CompareFile, compare, 30, 0x0409, "cannot read 'two': read fault (30)"},
        {Call::CompareFile, compare, 30, 0x0408, "cannot read 'one': read fault (30)"},
        {Call::CompareFile, compare, 5, 0x0200, "cannot open 'one' or 'two': access denied (5)"},
        {Call::GetFileInfo, {"f", {}, {}}, 202, 0x0016,
         "cannot read the properties of 'f': stack overflow (202)"},
        {Call::ReadCompare, {"r.cmp", {}, {}}, 2, 0x0500,
         "cannot open 'r.cmp': file not found (2)"},
        {Call::CloseCompare, {"r.cmp", {}, {}}, 6, 0x0520,
         "cannot close 'r.cmp': invalid handle (6)"},
        // The library's own failure: memory ran out (4), anything else (31).
        {Call::CopyFile, copy, 4, 0x0030, "cannot copy 'a.txt' to 'nodir/b.txt': out of memory (4)"},
        {Call::CompareFile, compare, 31, 0x0030, "cannot compare 'one' and 'two': general failure (31)"},
        // A site the table does not know: the operation as a whole.
        {Call::CopyFile, copy, 31, 0x0999,
         "cannot copy 'a.txt' to 'nodir/b.txt': general failure (31)"},
    };
    for (const FatalCase& c : cases)
        EXPECT_EQ(ExplainFatal(c.call, c.names, {c.number, c.offset}), c.sentence)
            << std::hex << c.offset;
}

// Result codes that come back without a fatal error: the sentence names the
// file the code is about, the source first where the source is the cause.
TEST(ToolFailureTest, CodesNameTheirFile) {
    const CallNames move{"a.txt", "b.txt", {}};
    EXPECT_EQ(ExplainCode(Call::RenameFile, move, RC_SOURCECHANGED),
              "cannot move 'a.txt' to 'b.txt': the source changed while it was moved; it was "
              "kept (224)");
    EXPECT_EQ(ExplainCode(Call::CopyFile, move, RC_SAMEFILE),
              "cannot copy 'a.txt' to 'b.txt': source and destination are the same file (1)");
    EXPECT_EQ(ExplainCode(Call::CopyFile, move, RC_SHORTWRITE),
              "cannot write 'b.txt': short write: fewer bytes written than read (6)");
}

TEST(ToolFailureTest, CodesInWords) {
    EXPECT_EQ(DescribeCode(2), "file not found (2)");
    EXPECT_EQ(DescribeCode(101), "disk write error (101)");
    EXPECT_EQ(DescribeCode(39), "disk full (39)");
    EXPECT_EQ(DescribeCode(202), "stack overflow (202)");
    EXPECT_EQ(DescribeCode(250), "error (250)");
    // 6 is the library's short write as a result code, a bad handle as the
    // number of a fatal error.
    EXPECT_EQ(DescribeCode(6), "short write: fewer bytes written than read (6)");
    EXPECT_EQ(DescribeFatal(6), "invalid handle (6)");
    EXPECT_EQ(DescribeFatal(101), "disk write error (101)");
}

// The progress line: the part done, the bytes, the rate, the time left, and
// all of it within the terminal's width, the name giving way first.
TEST(ToolProgressTest, LineShowsDoneRateAndTimeLeft) {
    EXPECT_EQ(ProgressLine("a.bin", 1 << 20, 4 << 20, 2.0, 100),
              "a.bin  [#######                       ]  25%  1.0 MiB of 4.0 MiB  512.0 KiB/s  0:06 left");
    EXPECT_EQ(ProgressLine("a.bin", 4 << 20, 4 << 20, 2.0, 100),
              "a.bin  [##############################]  100%  4.0 MiB of 4.0 MiB  2.0 MiB/s  0:02");
    EXPECT_EQ(ProgressLine("x", 0, 0, 0.0, 80), "x  [##############################]  100%  0 B of 0 B  0:00");
    for (const int width : {20, 40, 60, 80}) {
        const std::string line =
            ProgressLine("a-rather-long-file-name.dat", 3000, 9000, 1.0, width);
        EXPECT_LT(line.size(), static_cast<size_t>(width)) << line;
        EXPECT_NE(line.find("33%"), std::string::npos) << line;
    }
    EXPECT_EQ(Bytes(1023), "1023 B");
    EXPECT_EQ(Bytes(1536), "1.5 KiB");
    EXPECT_EQ(Bytes(uint64_t{3} << 30), "3.0 GiB");
}

// The edges of well-formed UTF-8: overlong forms, surrogates and code points
// beyond U+10FFFF are not.
TEST(ToolJsonTest, Utf8SequenceEdges) {
    const std::pair<std::string, size_t> cases[] = {
        {"A", 1},
        {"\x80", 0},
        {"\xC1\xBF", 0},  // overlong
        {"\xC2\x80", 2},
        {"\xC2", 0},  // cut short
        {"\xE0\x9F\xBF", 0},  // overlong
        {"\xE0\xA0\x80", 3},
        {"\xED\x9F\xBF", 3},
        {"\xED\xA0\x80", 0},  // a surrogate
        {"\xEF\xBF\xBF", 3},
        {"\xF0\x8F\xBF\xBF", 0},  // overlong
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xE2\x82\x41", 0},  // a continuation missing
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(Utf8SequenceLength(text), length) << ::testing::PrintToString(text);
    EXPECT_EQ(JsonString("a\xFF" "b\xC3\xA9\"\x1F\\"), "\"a\\ufffdb\xC3\xA9\\\"\\u001f\\\\\"");
}

}  // namespace
}  // namespace kestravo::tool
