// SPDX-License-Identifier: MIT
// Names under faults and at their limits, through the exported operations:
// the current directory removed while in use, a directory where a file is
// expected, names of exactly 79 and 80 characters, bytes that are not
// UTF-8. (No descriptor left and symbolic link loops: name_fault_posix_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/check_sites.h"
#include "kestravo.h"
#include "names/name_fault.h"
#include "support/fault_support.h"
#include "support/host_test.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CompareCode;
using testing::CStr;
using testing::Exist;
using testing::Exists;
using testing::FatalLine;
using testing::FreeName;
using testing::InfoOf;
using testing::NameFault;
using testing::ReadFile;
using testing::Snapshot;
using testing::ToString;
using testing::WriteFile;

using testing::Copy;
using testing::Rename;

// The working directory removed while the process stands in it: names
// relative to it cannot be resolved (3) and nothing is made anywhere; the
// split stands at the root; absolute names still work. Windows does not
// remove a process's working directory.
TEST_F(NameFault, AGoneCurrentDirectoryRefusesRelativeNamesAndKeepsAbsoluteOnes) {
    ASSERT_TRUE(testing::MakeDirectory(Path("gone")));
    ASSERT_TRUE(testing::ChangeDirectory(Path("gone")));
    const bool removed = testing::RemoveEmptyDirectory(Path("gone"));
    if (!removed && testing::kWindowsHost) {
        GTEST_SKIP() << "the host does not remove a process's working directory";
    }
    ASSERT_TRUE(removed);
    const auto before = Snapshot(dir());

    EXPECT_EQ(Exist("x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(FreeName(), "");
    EXPECT_EQ(InfoOf("x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy(Here("a.txt"), "x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy("x.txt", Here("x.txt")), RC_PATHNOTFOUND);
    EXPECT_EQ(Rename(Here("a.txt"), "x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(CompareCode("x.txt", Here("a.txt")), RC_PATHNOTFOUND);
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});

    CStr path("report.txt");
    char drive = 0;
    uint8_t d[256], n[256], e[256];
    SEPARATEFILENAME(path.get(), &drive, d, 255, n, 255, e, 255);
    EXPECT_EQ(drive, 'C');
    EXPECT_EQ(ToString(d), "\\");
    EXPECT_EQ(ToString(n), "REPORT");
    EXPECT_EQ(ToString(e), "TXT");

    EXPECT_EQ(Exist(Here("a.txt")), RC_OK);
    EXPECT_EQ(Copy(Here("a.txt"), Here("c.txt")), RC_OK);
    EXPECT_EQ(ReadFile(Path("c.txt")), "contents of a");
}

// A directory where a file is expected: a probe code, or the fatal error at
// the check of the open or create that the name reached. The directory and
// every other file stay as they were.
TEST_F(NameFault, ADirectoryWhereAFileIsExpected) {
    ASSERT_TRUE(testing::MakeDirectory(Path("dir")));
    WriteFile(Path("dir/inside.txt"), "inside");
    const auto before = Snapshot(dir());

    EXPECT_EQ(Exist("dir"), RC_ACCESSDENIED);
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});

    struct Case {
        const char* what;
        uint8_t (*op)();
        uint8_t number;
        uint16_t site;
    } cases[] = {
        {"copy from a directory", [] { return Copy("dir", "c.txt"); }, RC_ACCESSDENIED, site::kGetInfoOpen},
        {"copy onto a directory", [] { return Copy("b.txt", "dir"); }, RC_ACCESSDENIED, site::kCopyCreateDest},
        {"rename onto a directory", [] { return Rename("b.txt", "dir"); }, RC_ACCESSDENIED,
         site::kCopyCreateDest},
        {"compare a directory", [] { return CompareCode("dir", "a.txt"); }, RC_ACCESSDENIED, site::kGetInfoOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KESTRAVO_EXPECT_FATAL(c.op(), c.number, c.site);
        // The source of a copy or rename was opened and keeps the archive
        // attribute it was opened with, which for b.txt changes nothing.
        EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
    }
}

// Names are used whole at any length: names of 79, 80 and 255 characters
// reach exactly their own files, never the file of their first 79.
TEST_F(NameFault, NamesOfAnyLengthReachTheirOwnFiles) {
    const std::string bare79(kMaxOemName, 'n');
    WriteFile(Path(bare79), "the file of the first 79");
    for (size_t length : {kMaxOemName, kMaxOemName + 1, size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'f');
        EXPECT_EQ(Exist(name), RC_FILENOTFOUND);
        EXPECT_EQ(Copy("a.txt", name), RC_OK);
        EXPECT_EQ(ReadFile(Path(name)), "contents of a");
        EXPECT_EQ(Exist(name), RC_OK);
        EXPECT_EQ(InfoOf(name), RC_OK);
        EXPECT_EQ(CompareCode(name, "a.txt"), RC_OK);
        EXPECT_EQ(Rename(name, "moved.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path(name)));
        EXPECT_EQ(ReadFile(Path("moved.txt")), "contents of a");
        ASSERT_TRUE(testing::RemoveFile(Path("moved.txt")));
    }
    EXPECT_EQ(ReadFile(Path(bare79)), "the file of the first 79");
}

// Bytes that are not UTF-8 are ordinary name characters: files are made and
// found under exactly those bytes. On POSIX only a..z fold in a lookup; on
// Windows the bytes are ANSI characters (here e with an acute accent, y
// with a diaeresis, the euro sign), and the file system folds the accented
// letters too.
TEST_F(NameFault, NamesWithBytesThatAreNotUtf8) {
    const std::string name = "\xff\xe9t\xe9-\x80.txt";
    EXPECT_EQ(Copy("a.txt", name), RC_OK);
    EXPECT_EQ(ReadFile(Path(name)), "contents of a");
    EXPECT_EQ(Exist(name), RC_OK);
    EXPECT_EQ(Exist("\xff\xe9T\xe9-\x80.TXT"), RC_OK);    // a..z fold
    // 0xE9 and 0xC9 fold only on Windows.
    EXPECT_EQ(Exist("\xff\xc9t\xc9-\x80.txt"), testing::kWindowsHost ? RC_OK : RC_FILENOTFOUND);
    EXPECT_EQ(CompareCode(name, "a.txt"), RC_OK);
    EXPECT_EQ(Rename(name, "\xfe\xfe"), RC_OK);
    EXPECT_FALSE(Exists(Path(name)));
    EXPECT_EQ(ReadFile(Path("\xfe\xfe")), "contents of a");
}

}  // namespace
}  // namespace kestravo
