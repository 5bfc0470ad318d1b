// SPDX-License-Identifier: MIT
// COMPAREFILE when the result file cannot grow: a file size limit and a full
// tmpfs in a private mount namespace, which only POSIX gives a test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "compare/compare_fault.h"
#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CompareFault;
using testing::FatalLine;
using testing::InChild;
using testing::kResult;
using testing::RunCompare;
using testing::Snapshot;

// The result file cannot grow: under a file size limit, and on a full tmpfs
// in a private mount namespace where the machine allows one. A write of
// gathered records comes short: the fatal error RC_DISKWRITE at the records'
// check. The unfinished result file is removed; the compared files keep
// their bytes and the first stays read-only: they were only read.
TEST_F(CompareFault, AFullDiskOrAFileSizeLimitEndsTheCallerAtTheRecordWrite) {
    MakeOpposites(40000);
    const auto before = Snapshot(dir());
    EXPECT_EXIT(
        {
            testing::LimitFileSize(50000);
            RunCompare("one", "two");
        },
        ::testing::ExitedWithCode(RC_DISKWRITE), FatalLine(RC_DISKWRITE, site::kCompareWriteRecord));
    ExpectComparedFilesWhole();
    EXPECT_FALSE(testing::Exists(Path(kResult)));
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});

    // The working directory, where the result file goes, on a tmpfs of
    // 32 KiB: the second write of gathered records finds it full.
    ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
    const std::string full = Path("full");
    const std::string first = ShortDosDir() + "\\one";
    const std::string second = ShortDosDir() + "\\two";
    if (testing::Skipped(InChild([&] {
            testing::MountSmallTmpfs(full, "32k");
            return 0;
        }))) {
        GTEST_SKIP() << "no private tmpfs on this machine";
    }
    const auto beforeFull = Snapshot(dir());
    EXPECT_EXIT(
        {
            testing::MountSmallTmpfs(full, "32k");
            if (chdir(full.c_str()) != 0) _exit(1);
            RunCompare(first, second);
        },
        ::testing::ExitedWithCode(RC_DISKWRITE), FatalLine(RC_DISKWRITE, site::kCompareWriteRecord));
    ExpectComparedFilesWhole();
    EXPECT_EQ(Changed(beforeFull, Snapshot(dir()), {}), std::set<std::string>{});
}

}  // namespace
}  // namespace kestravo
