// SPDX-License-Identifier: MIT
// The shared setup steps on POSIX.
#include "support/host_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace kestravo::testing {

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }

bool ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

FileMark MarkOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {static_cast<uint32_t>(st.st_mode),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string DosWorkingDirectory() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    std::string dos = "C:";
    for (const char* p = cwd; *p; ++p) dos += *p == '/' ? '\\' : *p;
    return dos;
}

}  // namespace kestravo::testing
