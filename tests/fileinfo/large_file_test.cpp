// SPDX-License-Identifier: MIT
// Files of 2 GiB and more, made sparse so that they cost no disk space.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileinfo/copy_file.h"
#include "fileinfo/file_info.h"
#include "fileinfo_support.h"
#include "kestravo.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::HostStateOf;
using testing::RecordFor;
using testing::S;

constexpr uint64_t k2GiB = uint64_t{1} << 31;

// A few bytes written at known offsets of a sparse file; every other byte is 0.
using Patches = std::vector<std::pair<uint64_t, std::string>>;

// Makes a sparse file of the given size with the patches written into it.
// Returns false (and the reason) when the file system cannot hold it sparse.
bool MakeSparse(const std::string& path, uint64_t size, const Patches& patches, std::string& why) {
    if (!testing::MakeSparseFile(path, static_cast<int64_t>(size))) {
        why = "cannot make a file of " + std::to_string(size) + " bytes";
        testing::RemoveFile(path);
        return false;
    }
    for (const auto& [offset, bytes] : patches) {
        if (!testing::WriteFileAt(path, static_cast<int64_t>(offset), bytes)) {
            why = "cannot write at " + std::to_string(offset);
            testing::RemoveFile(path);
            return false;
        }
    }
    const int64_t allocated = testing::AllocatedBytesOf(path);
    if (allocated < 0 || static_cast<uint64_t>(allocated) > size / 4) {
        why = "the file system does not keep files sparse";
        testing::RemoveFile(path);
        return false;
    }
    return true;
}

class LargeFileTest : public testing::FileInfoDirTest {};

TEST_F(LargeFileTest, SizeHoldsTheLargestValueItCanForFilesOf2GiBAndMore) {
    struct Case {
        uint64_t bytes;
        int32_t size;
    } cases[] = {
        {k2GiB - 1, 2147483647},
        {k2GiB, 2147483647},
        {k2GiB * 2 + 5, 2147483647},  // would wrap to 5 in 32 bits
        {k2GiB * 3, 2147483647},      // would wrap to a negative number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string why;
        if (!MakeSparse(Path("huge.bin"), c.bytes, {}, why)) GTEST_SKIP() << why;
        const auto before = HostStateOf(Path("huge.bin"));
        FILEINFO info = RecordFor("huge.bin");
        ASSERT_EQ(GetFileInfo(info), RC_OK);
        EXPECT_EQ(+info.Size, c.size);
        EXPECT_EQ(HostStateOf(Path("huge.bin")), before);
        testing::RemoveFile(Path("huge.bin"));
    }
}

TEST_F(LargeFileTest, CopiesAFileBeyond2GiBWholeAndExactly) {
    const uint64_t size = k2GiB + 8192 * 3 + 77;
    const Patches patches = {
        {0, "start"},
        {k2GiB / 2 + 1, "middle"},
        {k2GiB - 3, "across the 2 GiB line"},
        {size - 4, "end!"},
    };
    std::string why;
    if (!MakeSparse(Path("src.bin"), size, patches, why)) GTEST_SKIP() << why;
    // The copy is written out in full.
    const int64_t free = testing::FreeBytesAt(dir());
    ASSERT_GE(free, 0);
    const uint64_t room = static_cast<uint64_t>(free);
    if (room < size + (uint64_t{512} << 20)) {
        GTEST_SKIP() << "only " << (room >> 20) << " MiB free for a copy of " << (size >> 20)
                     << " MiB";
    }
    const auto before = HostStateOf(Path("src.bin"));

    ASSERT_EQ(CopyFile(S("src.bin"), S("dst.bin")), RC_OK);

    EXPECT_EQ(HostStateOf(Path("src.bin")), before);
    ASSERT_EQ(testing::FileSizeOf(Path("dst.bin")), static_cast<int64_t>(size));
    // Compare the copy with what the source holds, chunk by chunk: zeros
    // with the patches laid over them.
    const size_t chunk = 1 << 20;
    std::string want(chunk, '\0');
    uint64_t mismatches = 0;
    for (uint64_t at = 0; at < size; at += chunk) {
        const size_t n = static_cast<size_t>(size - at < chunk ? size - at : chunk);
        const std::string got = testing::ReadFileAt(Path("dst.bin"), static_cast<int64_t>(at), n);
        ASSERT_EQ(got.size(), n) << "at " << at;
        want.assign(n, '\0');
        for (const auto& [offset, bytes] : patches) {
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (offset + i >= at && offset + i < at + n) want[offset + i - at] = bytes[i];
            }
        }
        if (got != want) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    FILEINFO from = RecordFor("src.bin");
    FILEINFO to = RecordFor("dst.bin");
    ASSERT_EQ(GetFileInfo(from), RC_OK);
    ASSERT_EQ(GetFileInfo(to), RC_OK);
    EXPECT_EQ(+to.Time, +from.Time);
    EXPECT_EQ(+to.Attr, +from.Attr);
}

}  // namespace
}  // namespace kestravo
