// SPDX-License-Identifier: MIT
// The main job wherever it runs: working directories of any depth or with
// unusual bytes in their host names, and names that are one file or two
// files by what the host holds, not by how their split texts look.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestravo.h"
#include "support/fault_support.h"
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

using testing::Compare;
using testing::CompareOutcome;
using testing::Copy;
using testing::Rename;

// The whole read-back through the handed-back name: the flags and every record.
struct ReadBack {
    uint8_t open = 0xFF;
    uint16_t flags = 0;
    int32_t count = -1;
    std::vector<std::vector<uint8_t>> records;
};
ReadBack ReadBackOf(const std::string& name) {
    ReadBack back;
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    back.open = OPENCOMPAREFILE(&info);
    if (back.open != RC_OK) return back;
    CHECKCOMPAREATTR(&info, &back.flags);
    back.count = GETCOMPAREERRNUM(&info);
    for (int32_t i = 0; i < back.count; ++i) {
        std::vector<uint8_t> rec(6);
        if (GETCOMPAREERRREC(&info, i, rec.data()) != RC_OK) break;
        back.records.push_back(rec);
    }
    CLOSECOMPAREFILE(&info);
    return back;
}

std::vector<uint8_t> Record(uint32_t position, char byte1, char byte2) {
    return {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
            static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24),
            static_cast<uint8_t>(byte1), static_cast<uint8_t>(byte2)};
}

std::string Cwd() {
    char cwd[PATH_MAX];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    return cwd;
}

// The result file's own name: the last eight letters of the handed-back
// name, without its final dot.
std::string FreeNameIn(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name.size() >= 8 ? name.substr(name.size() - 8) : "";
}

class WhereNamesRun : public TempDirTest {
protected:
    // Makes and enters a working directory below the test's directory whose
    // absolute host path has at least length characters.
    std::string EnterDirectoryOfLength(size_t length) {
        std::string path = dir() + "/" + std::to_string(length);
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        for (int i = 0; path.size() < length; ++i) {
            size_t room = length - path.size();
            std::string component(room > 41 ? 40 : (room > 1 ? room - 1 : 1), static_cast<char>('a' + i % 26));
            path += "/" + component;
            EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        }
        EXPECT_EQ(chdir(path.c_str()), 0) << path;
        return path;
    }

    // The whole main job in the working directory with relative names, and
    // with full names where they fit 255 characters. here is the working
    // directory's host path; fullNamesReach tells whether its DOS text names
    // it (it cannot when a host name in it holds a backslash).
    void RunTheMainJob(const std::string& here, bool fullNamesReach = true) {
        WriteFile(here + "/a.txt", "abc");
        WriteFile(here + "/b.txt", "abd");
        // b.txt from an older day, so that the time stamps differ.
        const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (here + "/b.txt").c_str(), old, 0), 0);
        const auto outside = Snapshot(dir());

        EXPECT_EQ(FILEEXIST(CStr("a.txt").get()), RC_OK);
        EXPECT_EQ(FILEEXIST(CStr("A.TXT").get()), RC_OK);
        EXPECT_EQ(FILEEXIST(CStr("nothing.txt").get()), RC_FILENOTFOUND);

        FILEINFO info;
        std::memset(&info, 0, sizeof info);
        StoreShortStr(info.Name, kShortStrCapacity, "a.txt");
        EXPECT_EQ(GETFILEINFO(&info), RC_OK);
        const int32_t size = info.Size;  // a packed field: read it out first
        EXPECT_EQ(size, 3);
        info.Attr = ATTR_ARCHIVE | ATTR_READONLY;
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_EQ(testing::StatOf(here + "/a.txt").st_mode & 0200, 0u);
        info.Attr = ATTR_ARCHIVE;
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_NE(testing::StatOf(here + "/a.txt").st_mode & 0200, 0u);

        EXPECT_EQ(Copy("a.txt", "c.txt"), RC_OK);
        EXPECT_EQ(ReadFile(here + "/c.txt"), "abc");
        EXPECT_EQ(Rename("c.txt", "d.txt"), RC_OK);
        EXPECT_FALSE(Exists(here + "/c.txt"));
        EXPECT_EQ(ReadFile(here + "/d.txt"), "abc");

        CompareOutcome outcome = Compare("a.txt", "b.txt");
        ASSERT_EQ(outcome.code, RC_OK);
        const std::string freeName = FreeNameIn(outcome.name);
        const std::string full = DosDir() + "\\" + freeName + ".";
        // The full path when it fits and reaches the file, else the name in
        // the working directory.
        EXPECT_EQ(outcome.name, full.size() <= 255 && fullNamesReach ? full : freeName + ".");
        ReadBack back = ReadBackOf(outcome.name);
        EXPECT_EQ(back.open, RC_OK);
        EXPECT_EQ(back.flags, CMPATTR_SIZE | CMPATTR_ATTR);
        EXPECT_EQ(back.count, 1);
        EXPECT_EQ(back.records, (std::vector<std::vector<uint8_t>>{Record(3, 'c', 'd')}));

        // Nothing else was made, here or anywhere else.
        EXPECT_EQ(testing::Listing(here), (std::vector<std::string>{freeName, "a.txt", "b.txt", "d.txt"}));
        EXPECT_EQ(ReadFile(here + "/a.txt"), "abc");
        EXPECT_EQ(ReadFile(here + "/b.txt"), "abd");
        std::set<std::string> changedOutside;
        for (const std::string& name : Changed(outside, Snapshot(dir()), {})) {
            if (("/" + name).find(here.substr(dir().size())) != 0) changedOutside.insert(name);
        }
        EXPECT_EQ(changedOutside, std::set<std::string>{});

        // Full names, where the working directory leaves room for them.
        const std::string fullA = DosDir() + "\\a.txt";
        if (fullA.size() + 2 <= 255 && !fullNamesReach) {
            // The DOS text leads elsewhere, to a directory that is not there.
            EXPECT_EQ(FILEEXIST(CStr(fullA).get()), RC_PATHNOTFOUND);
            EXPECT_EQ(Compare(fullA, "a.txt").code, RC_PATHNOTFOUND);
        } else if (fullA.size() + 2 <= 255) {
            EXPECT_EQ(FILEEXIST(CStr(fullA).get()), RC_OK);
            EXPECT_EQ(Copy(fullA, DosDir() + "\\e.txt"), RC_OK);
            EXPECT_EQ(ReadFile(here + "/e.txt"), "abc");
            EXPECT_EQ(Copy(fullA, "a.txt"), RC_SAMEFILE);
            EXPECT_EQ(Compare(fullA, "A.TXT").code, RC_SAMECOMPARE);
        }
    }
};

TEST_F(WhereNamesRun, TheMainJobWorksInWorkingDirectoriesOfAnyDepth) {
    for (size_t depth : {60, 120, 200, 400}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(chdir(dir().c_str()), 0);
        const std::string here = EnterDirectoryOfLength(depth);
        ASSERT_GE(Cwd().size(), depth);
        RunTheMainJob(here);
    }
}

// A backslash, a colon, a space and a byte that is not UTF-8 in the host
// names of the working directory: relative names still reach their files,
// and the handed-back name, whose full DOS text would name another place,
// is the one relative to the working directory.
TEST_F(WhereNamesRun, TheMainJobWorksInADirectoryWhoseHostNameHoldsABackslash) {
    const std::string here = dir() + "/odd\\name: \xff";
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    ASSERT_EQ(chdir(here.c_str()), 0);
    RunTheMainJob(here, false);
    CompareOutcome outcome = Compare("a.txt", "b.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(outcome.name.find('\\'), std::string::npos) << outcome.name;
}

// Pairs of names that reach one host file, and pairs that reach two.
TEST_F(WhereNamesRun, TwoNamesAreOneFileExactlyWhenTheyReachOneHostFile) {
    WriteFile(Path("a.txt"), "one file");
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", Path("soft.txt").c_str()), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("dir1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("dir2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("both").c_str(), 0755), 0);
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
    const std::vector<std::pair<std::string, std::string>> oneFile = {
        {"a.txt", "A.TXT"},
        {"a.txt", ShortDosDir() + "\\a.txt"},
        {"a.txt", upperFull},
        {"a.txt", "sub\\..\\a.txt"},
        {"a.txt", "hard.txt"},
        {"a.txt", "soft.txt"},
    };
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
    const std::vector<TwoFiles> twoFiles = {
        {"dir1\\a.txt", "dir2\\a.txt", "dir1/a.txt", "dir2/a.txt"},
        {"x.tar.gz", "xtar.gz", "x.tar.gz", "xtar.gz"},
        {"both\\a.txt", "both\\A.TXT", "both/a.txt", "both/A.TXT"},
        {"report.txt", "sub\\report.txt", "report.txt", "sub/report.txt"},
    };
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
            ASSERT_EQ(unlink(Path(FreeNameIn(outcome.name)).c_str()), 0);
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
