// SPDX-License-Identifier: MIT
// COPYFILE and RENAMEFILE under faults: read and write failures of the host,
// and a source that shrinks or grows while it is copied (a full disk and a
// file size limit: copy_fault_posix_test.cpp). In every case the source
// keeps its bytes, and no file but the two named ones changes.
#include <gtest/gtest.h>

#include <string>

#include "fileinfo/fileinfo_support.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using Op = testing::CopyOp;
using testing::Changed;
using testing::CopyFault;
using testing::CopyOpName;
using testing::CStr;
using testing::Exists;
using testing::ReadFile;
using testing::RunCopyOp;
using testing::Snapshot;
using testing::WriteFile;

using testing::kReadFault;
using testing::kWriteFault;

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
            SCOPED_TRACE(std::string(CopyOpName(op)) + ", " + c.what);
            const auto before = Snapshot(dir());
            KESTRAVO_EXPECT_FATAL(
                {
                    testing::InstallCopyFailure(c.fault);
                    testing::MoveByCopyOnly();
                    RunCopyOp(op, "src.bin", "dst.bin");
                },
                c.number, c.site);
            EXPECT_TRUE(ReadFile(Path("src.bin")) == source_);
            if (op == Op::Rename) {
                // The move's copy was made aside, and the fatal error took
                // it away: nothing else changed.
                EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});
                continue;
            }
            EXPECT_TRUE(ReadFile(Path("dst.bin")) == source_.substr(0, c.written));
            EXPECT_EQ(Changed(before, Snapshot(dir()), {"dst.bin"}), std::set<std::string>{});
            ASSERT_TRUE(testing::MakeWritable(Path("dst.bin")));
            ASSERT_TRUE(testing::RemoveFile(Path("dst.bin")));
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
        uint64_t size;
    } cases[] = {
        {"cut to nothing", 0},
        {"shrinks to 10000 bytes", 10000},
        {"shrinks to a block boundary", 16384},
        {"grows by zeros", 250000},
        {"grows by a hole of 3 MiB", 3 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::MakeWritable(Path("src.bin")));
        WriteFile(Path("src.bin"), source_);
        const auto before = Snapshot(dir());
        const std::string path = Path("src.bin");
        const int64_t size = static_cast<int64_t>(c.size);
        testing::FaultInjector::Install(testing::Injection{testing::HostEntry::CopyData, 1, false, 0, [path, size] {
                                                               if (!testing::ResizeFile(path, size)) ADD_FAILURE();
                                                           }});
        EXPECT_EQ(COPYFILE(CStr("src.bin").get(), CStr("dst.bin").get()), RC_OK);
        host::ResetTable();
        std::string now = ReadFile(Path("src.bin"));
        ASSERT_EQ(now.size(), static_cast<size_t>(c.size));
        EXPECT_TRUE(ReadFile(Path("dst.bin")) == now);
        EXPECT_EQ(testing::PermissionsOf(Path("dst.bin")), testing::PermissionsOf(Path("src.bin")));
        EXPECT_EQ(Changed(before, Snapshot(dir()), {"src.bin", "dst.bin"}), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace kestravo
