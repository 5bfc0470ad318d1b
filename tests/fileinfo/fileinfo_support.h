// SPDX-License-Identifier: MIT
// Helpers shared by the file information and copy tests: a fixture that
// knows the DOS spelling of the working directory, file stamps to the
// nanosecond, and FILEINFO records for a name.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "fileinfo/file_info.h"
#include "frame/file_layer.h"
#include "kestravo.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// What the host shows of a file beyond its bytes.
struct HostState {
    mode_t mode;
    timespec mtime;
    bool operator==(const HostState& o) const {
        return mode == o.mode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

inline HostState HostStateOf(const std::string& path) {
    struct stat st = StatOf(path);
    return {st.st_mode, st.st_mtim};
}

inline std::ostream& operator<<(std::ostream& os, const HostState& s) {
    return os << "mode " << std::oct << s.mode << std::dec << " mtime " << s.mtime.tv_sec << "."
              << s.mtime.tv_nsec;
}

inline void SetMtime(const std::string& path, time_t seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void MakeReadOnly(const std::string& path) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0) << path;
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
// under the default drive table (drive C at the host root).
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

}  // namespace kestravo::testing
