// SPDX-License-Identifier: MIT
// Names under faults and at their limits, through the exported operations:
// no descriptor left, the current directory removed while in use, a
// directory or a symbolic link loop where a file is expected, names of
// exactly 79 and 80 characters, bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CStr;
using testing::Exists;
using testing::FatalLine;
using testing::InChild;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempDirTest;
using testing::ToString;
using testing::WriteFile;

using testing::Copy;
using testing::Rename;
uint8_t Compare(const std::string& a, const std::string& b) { return testing::Compare(a, b).code; }
uint8_t Exist(const std::string& name) { return FILEEXIST(CStr(name).get()); }
std::string FreeName() {
    uint8_t name[256] = {};
    GETFREEFILE(name);
    return ToString(name);
}
uint8_t InfoOf(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0x5A, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return GETFILEINFO(&info);
}

// Lower the descriptor limit and take every descriptor below it but free ones.
bool LeaveDescriptors(int free) {
    struct rlimit rl = {64, 64};
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    int taken[64];
    int n = 0;
    for (int fd; n < 64 && (fd = dup(0)) >= 0;) taken[n++] = fd;
    for (int i = 0; i < free && n > 0; ++i) close(taken[--n]);
    return true;
}

class NameFault : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        cwdDos_ = ShortDosDir();
        WriteFile(Path("a.txt"), "contents of a");
        WriteFile(Path("b.txt"), "contents of b");
    }
    std::string Here(const std::string& name) const { return cwdDos_ + "\\" + name; }
    std::string cwdDos_;
};

// Every descriptor taken: the probe answers 4, every operation that starts
// with it gives 4 and touches nothing, and the search for a free name ends
// with the empty name instead of running on. A name that needs the
// directory to be read (a case variant) answers 4 as well, not "not found".
TEST_F(NameFault, NoDescriptorLeftGivesFourAndTheSearchForAFreeNameEnds) {
    const auto before = Snapshot(dir());
    int status = InChild([] {
        if (!LeaveDescriptors(0)) return testing::kChildSkip;
        if (Exist("a.txt") != RC_TOOMANYFILES) return 10;
        if (Exist("A.TXT") != RC_TOOMANYFILES) return 11;
        if (!FreeName().empty()) return 12;
        if (Copy("a.txt", "c.txt") != RC_TOOMANYFILES) return 13;
        if (Rename("a.txt", "c.txt") != RC_TOOMANYFILES) return 14;
        if (Compare("a.txt", "b.txt") != RC_TOOMANYFILES) return 15;
        if (InfoOf("a.txt") != RC_TOOMANYFILES) return 16;
        return 0;
    });
    if (testing::Skipped(status)) GTEST_SKIP() << "cannot lower RLIMIT_NOFILE";
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end: signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
}

// One descriptor left: the probes work, the copy opens its source and then
// cannot create the destination: the fatal error of the create, nothing
// created, the source whole and still read-only (it was only read).
TEST_F(NameFault, OneDescriptorLeftEndsTheCopyAtTheCreate) {
    ASSERT_EQ(chmod(Path("a.txt").c_str(), 0444), 0);
    EXPECT_EXIT(
        {
            if (!LeaveDescriptors(1)) _exit(1);
            Copy("a.txt", "c.txt");
            _exit(2);
        },
        ::testing::ExitedWithCode(RC_TOOMANYFILES), FatalLine(RC_TOOMANYFILES, site::kCopyCreateDest));
    EXPECT_FALSE(Exists(Path("c.txt")));
    EXPECT_EQ(ReadFile(Path("a.txt")), "contents of a");
    EXPECT_EQ(testing::StatOf(Path("a.txt")).st_mode & 0777, 0444u);
}

// The working directory removed while the process stands in it: names
// relative to it cannot be resolved (3) and nothing is made anywhere; the
// split stands at the root; absolute names still work.
TEST_F(NameFault, AGoneCurrentDirectoryRefusesRelativeNamesAndKeepsAbsoluteOnes) {
    ASSERT_EQ(mkdir(Path("gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir(Path("gone").c_str()), 0);
    ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
    const auto before = Snapshot(dir());

    EXPECT_EQ(Exist("x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(FreeName(), "");
    EXPECT_EQ(InfoOf("x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy(Here("a.txt"), "x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy("x.txt", Here("x.txt")), RC_PATHNOTFOUND);
    EXPECT_EQ(Rename(Here("a.txt"), "x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Compare("x.txt", Here("a.txt")), RC_PATHNOTFOUND);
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

// A directory or a symbolic link loop where a file is expected: a probe
// code, or the fatal error at the check of the open or create that the
// name reached. The directory, the link and every other file stay as they
// were.
TEST_F(NameFault, ADirectoryOrALinkLoopWhereAFileIsExpected) {
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    WriteFile(Path("dir/inside.txt"), "inside");
    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    const auto before = Snapshot(dir());

    EXPECT_EQ(Exist("dir"), RC_ACCESSDENIED);
    EXPECT_EQ(Exist("loop"), RC_PATHNOTFOUND);
    EXPECT_EQ(Exist("loop\\x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy("loop", "c.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Rename("loop", "c.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Compare("loop", "a.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Compare("a.txt", "loop\\x"), RC_PATHNOTFOUND);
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
        {"compare a directory", [] { return Compare("dir", "a.txt"); }, RC_ACCESSDENIED, site::kGetInfoOpen},
        {"copy onto a link loop", [] { return Copy("b.txt", "loop"); }, RC_PATHNOTFOUND, site::kCopyCreateDest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.op(), ::testing::ExitedWithCode(c.number), FatalLine(c.number, c.site));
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
        EXPECT_EQ(Compare(name, "a.txt"), RC_OK);
        EXPECT_EQ(Rename(name, "moved.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path(name)));
        EXPECT_EQ(ReadFile(Path("moved.txt")), "contents of a");
        ASSERT_EQ(unlink(Path("moved.txt").c_str()), 0);
    }
    EXPECT_EQ(ReadFile(Path(bare79)), "the file of the first 79");
}

// Bytes that are not UTF-8 are ordinary name characters: files are made and
// found under exactly those bytes, and only a..z fold in a lookup.
TEST_F(NameFault, NamesWithBytesThatAreNotUtf8) {
    const std::string name = "\xff\xe9t\xe9-\x80.txt";
    EXPECT_EQ(Copy("a.txt", name), RC_OK);
    EXPECT_EQ(ReadFile(Path(name)), "contents of a");
    EXPECT_EQ(Exist(name), RC_OK);
    EXPECT_EQ(Exist("\xff\xe9T\xe9-\x80.TXT"), RC_OK);    // a..z fold
    EXPECT_EQ(Exist("\xff\xc9t\xc9-\x80.txt"), RC_FILENOTFOUND);  // 0xE9 and 0xC9 do not
    EXPECT_EQ(Compare(name, "a.txt"), RC_OK);
    EXPECT_EQ(Rename(name, "\xfe\xfe"), RC_OK);
    EXPECT_FALSE(Exists(Path(name)));
    EXPECT_EQ(ReadFile(Path("\xfe\xfe")), "contents of a");
}

}  // namespace
}  // namespace kestravo
