// SPDX-License-Identifier: MIT
// COMPAREFILE under faults: a full disk and a file size limit for the result
// file, read and write failures of the host, and compared files that shrink
// or grow during the comparison. The compared files keep their bytes, and
// no file but the result file is made or changed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compare/compare_fault.h"
#include "compare/compare_file.h"
#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/host_files.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CompareFault;
using testing::kResult;
using testing::Diff;
using testing::FatalLine;
using testing::Hex;
using testing::MakeFile;
using testing::ReadFile;
using testing::RandomBytes;
using testing::ResultBytes;
using testing::RunCompare;
using testing::Snapshot;
using testing::TransferFault;

using testing::kReadFault;
using testing::kWriteFault;

// A read or a write of the host fails (an I/O error on the Nth call): the
// fatal error with the mapped code at that transfer's own check. The
// unfinished result file is removed; the compared files keep their bytes
// and their attributes, whether the failure came before they were opened or
// after.
TEST_F(CompareFault, AReadOrWriteFailureEndsTheCallerAtItsCheck) {
    // Three differences, gathered and written in one go.
    one_ = "abcdefghij";
    two_ = "abXdefYhiZ";
    struct Case {
        const char* what;
        TransferFault fault;
        uint16_t number;
        uint16_t site;
    } cases[] = {
        {"signature", testing::WriteFailsAt(1, kWriteFault), kWriteFault, site::kCompareWriteSignature},
        {"size flag", testing::WriteFailsAt(2, kWriteFault), kWriteFault, site::kCompareWriteSizeFlag},
        {"time flag", testing::WriteFailsAt(4, kWriteFault), kWriteFault, site::kCompareWriteTimeFlag},
        {"count", testing::WriteFailsAt(5, kWriteFault), kWriteFault, site::kCompareWriteCount},
        {"records", testing::WriteFailsAt(6, kWriteFault), kWriteFault, site::kCompareWriteRecord},
        {"count patch", testing::WriteFailsAt(7, kWriteFault), kWriteFault, site::kComparePatchCount},
        {"first file's read", testing::ReadFailsAt(1, kReadFault), kReadFault, site::kCompareReadFirst},
        {"second file's read", testing::ReadFailsAt(2, kReadFault), kReadFault, site::kCompareReadSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(Path("one"), one_);
        MakeFile(Path("two"), two_);
        ASSERT_TRUE(testing::MakeReadOnly(Path("one")));
        const auto before = Snapshot(dir());
        KESTRAVO_EXPECT_FATAL(
            {
                testing::InstallFault(c.fault);
                RunCompare("one", "two");
            },
            c.number, c.site);
        ExpectComparedFilesWhole();
        EXPECT_FALSE(testing::Exists(Path(kResult)));
        EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
        ASSERT_TRUE(testing::MakeWritable(Path("one")));
    }
}

// A compared file changes size between the size that GETFILEINFO read and
// the comparison (resized just before the Nth read; the reads alternate:
// first file, second file). The first file decides each chunk: shorter, it
// ends the comparison early and quietly; longer, it is compared up to the
// size read. The second must deliver what the first did: shorter, it ends
// the caller with RC_DISKREAD; longer, nothing changes.
TEST_F(CompareFault, AComparedFileThatShrinksOrGrows) {
    // Two chunks: a whole one and 10000 bytes.
    constexpr size_t kChunk = kCompareChunk;
    one_ = RandomBytes(kChunk + 10000, 5);
    two_ = one_;
    for (size_t at : {size_t{99}, kChunk / 2, kChunk + 4999}) two_[at] = static_cast<char>(~two_[at]);
    auto diff = [this](uint32_t position) {
        return Diff{position, static_cast<uint8_t>(one_[position - 1]), static_cast<uint8_t>(two_[position - 1])};
    };
    const std::vector<Diff> all = {diff(100), diff(kChunk / 2 + 1), diff(kChunk + 5000)};
    struct Case {
        const char* what;
        const char* file;
        int atRead;
        int64_t size;
        std::vector<Diff> found;
    } cases[] = {
        {"first shrinks", "one", 1, 3000, {all[0]}},
        {"first shrinks in its second chunk", "one", 3, kChunk + 2000, {all[0], all[1]}},
        {"first grows", "one", 1, 2 * kChunk, all},
        {"second grows", "two", 2, 2 * kChunk, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(Path("one"), one_);
        MakeFile(Path("two"), two_);
        const auto before = Snapshot(dir());
        testing::InstallFault(testing::ResizeAtRead(c.atRead, Path(c.file), c.size));
        testing::Outcome outcome = RunCompare("one", "two");
        host::ResetTable();
        testing::FixClock({0, 0, 0, 0});
        ASSERT_EQ(outcome.code, RC_OK);
        // The flags come from the sizes read before the change: equal.
        EXPECT_EQ(Hex(ReadFile(Path(kResult))), Hex(ResultBytes(0, 0, 0, c.found)));
        EXPECT_EQ(Changed(before, Snapshot(dir()), {c.file, kResult}), std::set<std::string>{});
        ASSERT_TRUE(testing::RemoveFile(Path(kResult)));
    }

    // The second file shrinks under its first read.
    MakeFile(Path("one"), one_);
    MakeFile(Path("two"), two_);
    KESTRAVO_EXPECT_FATAL(
        {
            testing::InstallFault(testing::ResizeAtRead(2, Path("two"), 3000));
            RunCompare("one", "two");
        },
        RC_DISKREAD, site::kCompareReadSecond);
    EXPECT_TRUE(ReadFile(Path("one")) == one_);
    EXPECT_FALSE(testing::Exists(Path(kResult)));
}

// A compared file that passes COMPAREFILE's probe but is not found when its
// size is read (removed in between, or its lookup failing for that moment)
// has no size to compare by: the answer is that read's code, the first
// file's first, and no result file is made. Comparing it as an empty file
// would report a complete comparison of nothing.
TEST_F(CompareFault, AFileNotFoundAgainAfterItsProbeGivesItsCode) {
    MakeOpposites(5000);
    ASSERT_TRUE(testing::MakeWritable(Path("one")));
    // Opens for reading: the probe of each file's GETFILEINFO, after the two
    // probes of COMPAREFILE.
    struct Case {
        const char* what;
        const char* file;
        int atOpen;
        bool remove;  // really removed, or only not found that once
    } cases[] = {
        {"the first file removed", "one", 1, true},
        {"the second file removed", "two", 2, true},
        {"the first file not found once", "one", 1, false},
        {"the second file not found once", "two", 2, false},
    };
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(Path("one"), one_);
        MakeFile(Path("two"), two_);
        const auto before = Snapshot(dir());
        const std::string path = Path(c.file);
        testing::Injection injection{testing::HostEntry::OpenForReading, c.atOpen, false,
                                     c.remove ? uint16_t{0} : uint16_t{RC_FILENOTFOUND}, {}};
        if (c.remove) injection.before = [path] { ASSERT_TRUE(testing::RemoveFile(path)); };
        testing::FaultInjector::Install(injection);
        testing::Outcome outcome = RunCompare("one", "two");
        host::ResetTable();
        testing::FixClock({0, 0, 0, 0});
        kestravo_fatal_info fatal;
        EXPECT_EQ(kestravo_last_fatal(&fatal), 0) << fatal.message;
        EXPECT_EQ(outcome.code, RC_FILENOTFOUND);
        EXPECT_EQ(outcome.resultName, testing::kUntouched);
        EXPECT_FALSE(testing::Exists(Path(kResult)));
        EXPECT_EQ(Changed(before, Snapshot(dir()), {c.file}), std::set<std::string>{});
        if (!c.remove) ExpectComparedFilesWhole();
    }
    kestravo_fatal_mode(KESTRAVO_FATAL_EXIT);
}

}  // namespace
}  // namespace kestravo
