// SPDX-License-Identifier: MIT
// The main job wherever it runs: working directories of any depth or with
// unusual bytes in their host names, and names that are one file or two
// files by what the host holds, not by how their split texts look.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestravo.h"
#include "kestravo_ext.h"
#include "names/where_names_run.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CStr;
using testing::Exists;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempDirTest;
using testing::ToString;
using testing::WriteFile;
using testing::FreeNameIn;
using testing::ReadBack;
using testing::ReadBackOf;
using testing::WhereNamesRun;

using testing::Compare;
using testing::CompareOutcome;
using testing::Copy;
using testing::Rename;

// Windows keeps a working directory below MAX_PATH (260 characters).
TEST_F(WhereNamesRun, TheMainJobWorksInWorkingDirectoriesOfAnyDepth) {
    for (size_t depth : {60, 120, 200, 400}) {
        if (testing::kWindowsHost && depth >= 260) continue;
        SCOPED_TRACE(depth);
        ASSERT_TRUE(testing::ChangeDirectory(dir()));
        const std::string here = EnterDirectoryOfLength(depth);
        ASSERT_GE(testing::HostWorkingDirectory().size(), depth);
        RunTheMainJob(here);
    }
}

// A host path of more than 300 characters: the working directory at 200,
// a name of 100 characters in a folder below it. Every operation reaches
// the file by its short relative name (on Windows through the long form of
// the native name, beyond MAX_PATH).
TEST_F(WhereNamesRun, AHostPathOfMoreThan300CharactersIsReached) {
    const std::string here = EnterDirectoryOfLength(200);
    ASSERT_TRUE(testing::MakeDirectory(here + "/sub"));
    WriteFile(here + "/a.txt", "abc");
    const std::string name = "sub\\" + std::string(100, 'n');
    const std::string moved = "sub\\" + std::string(100, 'm');

    EXPECT_EQ(Copy("a.txt", name), RC_OK);
    EXPECT_EQ(FILEEXIST(CStr(name).get()), RC_OK);
    char host[4096] = {};
    size_t length = 0;
    ASSERT_EQ(kestravo_host_path(name.c_str(), host, sizeof host, &length), RC_OK);
    EXPECT_GE(length, 300u) << host;
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    EXPECT_EQ(GETFILEINFO(&info), RC_OK);
    const int32_t size = info.Size;
    EXPECT_EQ(size, 3);
    CompareOutcome outcome = Compare(name, "a.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(ReadBackOf(outcome.name).count, 0);
    EXPECT_EQ(Rename(name, moved), RC_OK);
    EXPECT_EQ(FILEEXIST(CStr(name).get()), RC_FILENOTFOUND);
    EXPECT_EQ(Copy(moved, "back.txt"), RC_OK);
    EXPECT_EQ(ReadFile(here + "/back.txt"), "abc");
}

// Pairs of names that reach one host file, and pairs that reach two.
TEST_F(WhereNamesRun, TwoNamesAreOneFileExactlyWhenTheyReachOneHostFile) {
    WriteFile(Path("a.txt"), "one file");
    ASSERT_TRUE(testing::MakeHardLink(Path("a.txt"), Path("hard.txt")));
    const bool links = testing::MakeSymbolicLink("a.txt", Path("soft.txt"));
    for (const char* d : {"sub", "dir1", "dir2", "both"}) ASSERT_TRUE(testing::MakeDirectory(Path(d)));
    WriteFile(Path("dir1/a.txt"), "first a");
    WriteFile(Path("dir2/a.txt"), "second a");
    WriteFile(Path("x.tar.gz"), "archive");
    WriteFile(Path("xtar.gz"), "another");
    WriteFile(Path("both/a.txt"), "lower case");
    WriteFile(Path("both/A.TXT"), "upper case");
    WriteFile(Path("report.txt"), "report");

    // Full names through a short link where the directory is too deep for them.
    const std::string upperFull = [&] {
        std::string s = ShortDosDir() + "\\A.TXT";
        for (char& c : s) c = UpCase(c);
        return s;
    }();
    std::vector<std::pair<std::string, std::string>> oneFile = {
        {"a.txt", "A.TXT"},
        {"a.txt", ShortDosDir() + "\\a.txt"},
        {"a.txt", upperFull},
        {"a.txt", "sub\\..\\a.txt"},
        {"a.txt", "hard.txt"},
    };
    if (links) oneFile.push_back({"a.txt", "soft.txt"});
    // On a second drive letter, where the host has one that reaches here.
    const std::string otherDrive = testing::SecondDriveName(Path("a.txt"));
    if (!otherDrive.empty()) oneFile.push_back({"a.txt", otherDrive});
    // Names that differ only in case: two files on POSIX, one on Windows.
    if (testing::kWindowsHost) oneFile.push_back({"both\\a.txt", "both\\A.TXT"});
    const auto before = Snapshot(dir());
    for (const auto& [a, b] : oneFile) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(Copy(a, b), RC_SAMEFILE);
        EXPECT_EQ(Copy(b, a), RC_SAMEFILE);
        EXPECT_EQ(Rename(a, b), RC_SAMEFILE);
        EXPECT_EQ(Compare(a, b).code, RC_SAMECOMPARE);
        EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
    }

    struct TwoFiles {
        std::string a, b;
        std::string hostA, hostB;
    };
    std::vector<TwoFiles> twoFiles = {
        {"dir1\\a.txt", "dir2\\a.txt", "dir1/a.txt", "dir2/a.txt"},
        {"x.tar.gz", "xtar.gz", "x.tar.gz", "xtar.gz"},
        {"report.txt", "sub\\report.txt", "report.txt", "sub/report.txt"},
    };
    if (!testing::kWindowsHost) twoFiles.insert(twoFiles.begin() + 2, {"both\\a.txt", "both\\A.TXT", "both/a.txt", "both/A.TXT"});
    for (const TwoFiles& c : twoFiles) {
        SCOPED_TRACE(c.a + " / " + c.b);
        const std::string contentsA = ReadFile(Path(c.hostA));
        if (Exists(Path(c.hostB))) {
            const std::string contentsB = ReadFile(Path(c.hostB));
            CompareOutcome outcome = Compare(c.a, c.b);
            ASSERT_EQ(outcome.code, RC_OK);
            ReadBack back = ReadBackOf(outcome.name);
            EXPECT_EQ(back.open, RC_OK);
            EXPECT_EQ((back.flags & CMPATTR_SIZE) != 0, contentsA.size() == contentsB.size());
            EXPECT_GT(back.count, 0);
            ASSERT_TRUE(testing::RemoveFile(Path(FreeNameIn(outcome.name))));
        }
        const auto beforeCopy = Snapshot(dir());
        EXPECT_EQ(Copy(c.a, c.b), RC_OK);
        EXPECT_EQ(ReadFile(Path(c.hostA)), contentsA);
        EXPECT_EQ(ReadFile(Path(c.hostB)), contentsA);
        // The copy wrote its destination and nothing else.
        EXPECT_EQ(Changed(beforeCopy, Snapshot(dir()), {c.hostB}), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace kestravo
