// SPDX-License-Identifier: MIT
// COPYFILE and RENAMEFILE under faults: a full disk and a file size limit,
// read and write failures of the host, and a source that shrinks or grows
// while it is copied. In every case the source keeps its bytes, and no file
// but the two named ones changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileinfo/fileinfo_support.h"
#include "frame/check_sites.h"
#include "host/posix/ops.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CStr;
using testing::Exists;
using testing::FatalLine;
using testing::HostStateOf;
using testing::InChild;
using testing::RandomBytes;
using testing::ReadFile;
using testing::Snapshot;
using testing::StatOf;
using testing::WriteFile;

using testing::kReadFault;
using testing::kWriteFault;

enum class Op { Copy, Rename };

uint8_t RunOp(Op op, const std::string& from, const std::string& to) {
    return op == Op::Copy ? COPYFILE(CStr(from).get(), CStr(to).get())
                          : RENAMEFILE(CStr(from).get(), CStr(to).get());
}

const char* NameOf(Op op) { return op == Op::Copy ? "COPYFILE" : "RENAMEFILE"; }

class CopyFault : public testing::FileInfoDirTest {
protected:
    void SetUp() override {
        FileInfoDirTest::SetUp();
        source_ = RandomBytes(200000, 7);
        WriteFile(Path("src.bin"), source_);
        testing::MakeReadOnly(Path("src.bin"));
        WriteFile(Path("other.txt"), "a bystander");
    }
    std::string source_;
};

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
        SCOPED_TRACE(NameOf(op));
        const auto before = Snapshot(dir());
        int status = InChild([&] {
            testing::LimitFileSize(50000);
            testing::MoveByCopyOnly();
            return RunOp(op, "src.bin", "dst.bin");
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
            if (RunOp(op, "src.bin", "full\\dst.bin") != RC_SHORTWRITE) return 10;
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

// The host's copy meets a failed read or write (an I/O error at the start
// or after some bytes): the fatal error with the mapped code at that
// transfer's check. The source keeps its bytes and stays read-only (it was
// only read); the destination holds what was written before; RENAMEFILE
// (made to copy) erased nothing.
TEST_F(CopyFault, AReadOrWriteFailureEndsTheCallerAtItsCheck) {
    struct Case {
        const char* what;
        testing::CopyFailure fault;
        uint16_t number;
        uint16_t site;
        size_t written;  // bytes the destination holds afterwards
    } cases[] = {
        {"first read", testing::CopyReadFailsAfter(0, kReadFault), kReadFault, site::kCopyRead, 0},
        {"a read after 16384 bytes", testing::CopyReadFailsAfter(16384, kReadFault), kReadFault, site::kCopyRead,
         16384},
        {"first write", testing::CopyWriteFailsAfter(0, kWriteFault), kWriteFault, site::kCopyWrite, 0},
        {"a write after 32768 bytes", testing::CopyWriteFailsAfter(32768, kWriteFault), kWriteFault,
         site::kCopyWrite, 32768},
        {"a disk full reported as a failure", testing::CopyWriteFailsAfter(100, RC_DISKFULL),
         RC_DISKFULL, site::kCopyWrite, 100},
    };
    for (Op op : {Op::Copy, Op::Rename}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + ", " + c.what);
            const auto before = Snapshot(dir());
            EXPECT_EXIT(
                {
                    testing::InstallCopyFailure(c.fault);
                    testing::MoveByCopyOnly();
                    RunOp(op, "src.bin", "dst.bin");
                },
                ::testing::ExitedWithCode(c.number & 0xFF), FatalLine(c.number, c.site));
            EXPECT_TRUE(ReadFile(Path("src.bin")) == source_);
            if (op == Op::Rename) {
                // The move's copy was made aside, and the fatal error took
                // it away: nothing else changed.
                EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
                continue;
            }
            EXPECT_TRUE(ReadFile(Path("dst.bin")) == source_.substr(0, c.written));
            EXPECT_EQ(Changed(before, Snapshot(dir()), {"dst.bin"}), std::set<std::string>{});
            ASSERT_EQ(unlink(Path("dst.bin").c_str()), 0);
        }
    }
}

// The source shrinks or grows after its information was read, just before
// its bytes are copied: the copy goes by the source as it is then, never by
// the size the information told, so it ends whole and exactly equal to the
// source as it now is.
TEST_F(CopyFault, ASourceThatShrinksOrGrowsIsCopiedAsItNowIs) {
    struct Case {
        const char* what;
        off_t size;
    } cases[] = {
        {"cut to nothing", 0},
        {"shrinks to 10000 bytes", 10000},
        {"shrinks to a block boundary", 16384},
        {"grows by zeros", 250000},
        {"grows by a hole of 3 MiB", 3 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(Path("src.bin").c_str(), 0644), 0);
        WriteFile(Path("src.bin"), source_);
        const auto before = Snapshot(dir());
        const std::string path = Path("src.bin");
        const off_t size = c.size;
        testing::FaultInjector::Install(testing::Injection{testing::HostEntry::CopyData, 1, false, 0, [path, size] {
                                                               if (truncate(path.c_str(), size) != 0) ADD_FAILURE();
                                                           }});
        EXPECT_EQ(COPYFILE(CStr("src.bin").get(), CStr("dst.bin").get()), RC_OK);
        host::ResetTable();
        std::string now = ReadFile(Path("src.bin"));
        ASSERT_EQ(now.size(), static_cast<size_t>(c.size));
        EXPECT_TRUE(ReadFile(Path("dst.bin")) == now);
        EXPECT_EQ(StatOf(Path("dst.bin")).st_mode & 0777, StatOf(Path("src.bin")).st_mode & 0777);
        EXPECT_EQ(Changed(before, Snapshot(dir()), {"src.bin", "dst.bin"}), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace kestravo
