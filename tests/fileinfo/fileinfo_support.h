// SPDX-License-Identifier: MIT
// Helpers shared by the file information, copy and move tests: a fixture that
// knows the DOS spelling of the working directory, what the host shows of a
// file beyond its bytes, and FILEINFO records for a name. Every setup step
// goes through support/host_test.h, so that the suites build on every host;
// the fixtures live here so that a suite's POSIX-only cases (in its
// *_posix_test.cpp) share them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fileinfo/file_info.h"
#include "frame/file_layer.h"
#include "kestravo.h"
#include "support/host_test.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// What the host shows of a file beyond its bytes: its mode (POSIX) or
// attribute bits (Windows) and its modification time to the host's finest
// unit.
struct HostState {
    uint32_t mode;
    int64_t mtime;
    bool operator==(const HostState&) const = default;
};

inline HostState HostStateOf(const std::string& path) {
    const FileMark mark = MarkOf(path);
    return {mark.mode, mark.modified};
}

inline std::ostream& operator<<(std::ostream& os, const HostState& s) {
    return os << "mode " << std::oct << s.mode << std::dec << " mtime " << s.mtime;
}

inline void SetMtime(const std::string& path, time_t seconds, long nanoseconds) {
    ASSERT_TRUE(SetModificationTime(path, seconds, nanoseconds)) << path;
}

// A record that names a file in its Name field, every other byte a pattern,
// so that a stray write shows.
inline FILEINFO RecordFor(std::string_view name) {
    FILEINFO info;
    std::memset(&info, 0x5A, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return info;
}

// A working-directory fixture that also knows the directory's DOS spelling
// under the default drive table (drive C at the host root on POSIX, the
// directory's own drive on Windows).
class FileInfoDirTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        cwdDos_ = ShortDosDir();
    }

    // A full DOS name of a name in the working directory (through a short
    // link to it where the directory is too deep for one; ShortDosDir).
    std::string Here(const std::string& name) const { return cwdDos_ + "\\" + name; }

    // GETFILEINFO of a name, which must succeed.
    FILEINFO InfoOf(std::string_view name) {
        FILEINFO info = RecordFor(name);
        EXPECT_EQ(GetFileInfo(info), RC_OK) << name;
        return info;
    }

    std::string cwdDos_;
};

class FileInfoTest : public FileInfoDirTest {};

class CopyFileTest : public FileInfoDirTest {
protected:
    // A source file with known bytes and a stamp with nanoseconds that the
    // packed stamp cannot hold, so that any rewrite of its time shows.
    void MakeSource(const std::string& name, const std::string& contents) {
        // A source left read-only by an earlier case is made anew: only root
        // may write over it.
        MakeWritable(Path(name));
        RemoveFile(Path(name));
        WriteFile(Path(name), contents);
        SetMtime(Path(name), LocalSeconds(2020, 1, 2, 3, 4, 5), 555555555);
    }
};

class MoveTest : public FileInfoDirTest {
protected:
    // A source with bytes, a time with nanoseconds, and, when asked, the
    // read-only and hidden attributes.
    void MakeSource(const std::string& name, const std::string& contents, bool readOnlyHidden) {
        WriteFile(Path(name), contents);
        // The time first: SETFILEINFO keeps it (the stamp it sets is the
        // file's own), and a read-only file may refuse a new one.
        SetMtime(Path(name), LocalSeconds(2021, 11, 7, 1, 30, 1), 987654321);
        if (readOnlyHidden) {
            FILEINFO info = InfoOf(name);
            info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
            ASSERT_EQ(SetFileInfo(info), RC_OK);
        }
    }
};

// The two operations of the copy fault tests, the failure messages' names
// for them, and their fixture: a read-only source of 200000 bytes beside a
// bystander file.
enum class CopyOp { Copy, Rename };

inline uint8_t RunCopyOp(CopyOp op, const std::string& from, const std::string& to) {
    return op == CopyOp::Copy ? COPYFILE(CStr(from).get(), CStr(to).get())
                              : RENAMEFILE(CStr(from).get(), CStr(to).get());
}

inline const char* CopyOpName(CopyOp op) { return op == CopyOp::Copy ? "COPYFILE" : "RENAMEFILE"; }

class CopyFault : public FileInfoDirTest {
protected:
    void SetUp() override {
        FileInfoDirTest::SetUp();
        source_ = RandomBytes(200000, 7);
        WriteFile(Path("src.bin"), source_);
        ASSERT_TRUE(MakeReadOnly(Path("src.bin")));
        WriteFile(Path("other.txt"), "a bystander");
    }
    std::string source_;
};

}  // namespace kestravo::testing
