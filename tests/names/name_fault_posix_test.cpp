// SPDX-License-Identifier: MIT
// Names under faults that only POSIX has: no descriptor left (a lowered
// RLIMIT_NOFILE in a forked child) and a symbolic link loop where a file is
// expected.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "frame/check_sites.h"
#include "kestravo.h"
#include "names/name_fault.h"
#include "support/fault_support.h"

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
using testing::InChild;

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
        if (CompareCode("a.txt", "b.txt") != RC_TOOMANYFILES) return 15;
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

// A symbolic link loop where a file is expected: a probe code, or the fatal
// error at the check of the create that the name reached. The link and every
// other file stay as they were.
TEST_F(NameFault, ALinkLoopWhereAFileIsExpected) {
    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    const auto before = Snapshot(dir());

    EXPECT_EQ(Exist("loop"), RC_PATHNOTFOUND);
    EXPECT_EQ(Exist("loop\\x.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Copy("loop", "c.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(Rename("loop", "c.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(CompareCode("loop", "a.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(CompareCode("a.txt", "loop\\x"), RC_PATHNOTFOUND);
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});

    EXPECT_EXIT(Copy("b.txt", "loop"), ::testing::ExitedWithCode(RC_PATHNOTFOUND),
                FatalLine(RC_PATHNOTFOUND, site::kCopyCreateDest));
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
}

}  // namespace
}  // namespace kestravo
