// SPDX-License-Identifier: MIT
// The copy's faults that only POSIX can make: a file size limit on a child
// process and a full tmpfs in a private mount namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileinfo/fileinfo_support.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using Op = testing::CopyOp;
using testing::Changed;
using testing::CopyFault;
using testing::CopyOpName;
using testing::CStr;
using testing::HostStateOf;
using testing::InChild;
using testing::ReadFile;
using testing::RunCopyOp;
using testing::Snapshot;
using testing::StatOf;

// The destination fills up: under a file size limit, and on a full tmpfs
// (in a private mount namespace, where the machine allows it). The copy
// stops with RC_SHORTWRITE and the bytes written so far; both files get the
// source's attributes; RENAMEFILE erases nothing. (Under the size limit the
// move is made to copy, as it would across file systems: on one it would
// be a rename, which writes no data.)
TEST_F(CopyFault, AFullDiskOrAFileSizeLimitGivesAShortWrite) {
    ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
    const auto sourceState = HostStateOf(Path("src.bin"));
    for (Op op : {Op::Copy, Op::Rename}) {
        SCOPED_TRACE(CopyOpName(op));
        const auto before = Snapshot(dir());
        int status = InChild([&] {
            testing::LimitFileSize(50000);
            testing::MoveByCopyOnly();
            return RunCopyOp(op, "src.bin", "dst.bin");
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), RC_SHORTWRITE);
        EXPECT_TRUE(ReadFile(Path("src.bin")) == source_);
        EXPECT_EQ(HostStateOf(Path("src.bin")), sourceState);
        if (op == Op::Copy) {
            EXPECT_TRUE(ReadFile(Path("dst.bin")) == source_.substr(0, 50000));
            EXPECT_EQ(StatOf(Path("dst.bin")).st_mode & 0777, 0444u);
            EXPECT_EQ(Changed(before, Snapshot(dir()), {"dst.bin"}), std::set<std::string>{});
            ASSERT_EQ(unlink(Path("dst.bin").c_str()), 0);
        } else {
            // A move makes its copy aside and puts only a whole one in place.
            EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
        }

        // The destination on a tmpfs of 64 KiB; what is on it is seen only
        // by the child, which checks it and answers with the first check
        // that failed.
        const std::string source = source_;
        const std::string full = Path("full");
        status = InChild([&] {
            testing::MountSmallTmpfs(full, "64k");
            if (RunCopyOp(op, "src.bin", "full\\dst.bin") != RC_SHORTWRITE) return 10;
            if (op == Op::Rename) return testing::Listing(full).empty() ? 0 : 15;
            std::string copied = ReadFile(full + "/dst.bin");
            if (copied.empty() || copied.size() >= source.size()) return 11;
            if (source.compare(0, copied.size(), copied) != 0) return 12;
            if ((StatOf(full + "/dst.bin").st_mode & 0777) != 0444) return 13;
            if (testing::Listing(full) != std::vector<std::string>{"dst.bin"}) return 14;
            return 0;
        });
        if (testing::Skipped(status)) {
            std::printf("[  SKIP    ] no private tmpfs on this machine\n");
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the check on the tmpfs that failed";
        }
        EXPECT_TRUE(ReadFile(Path("src.bin")) == source_);
        EXPECT_EQ(HostStateOf(Path("src.bin")), sourceState);
        EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace kestravo
