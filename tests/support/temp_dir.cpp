// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/library_state.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "host/posix/name_index.h"

namespace kestravo::testing {

void TempDirTest::SetUp() {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kestravo-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr) << std::strerror(errno);
    // The directory as the host resolves it (no symbolic link on the way),
    // so that it compares equal with what getcwd and the drives report.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(templ.c_str(), resolved), nullptr);
    dir_ = resolved;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    host::ResetTable();
    host::ResetDrives();
    State().PendingIoResult = 0;
}

void TempDirTest::TearDown() {
    host::ResetTable();
    host::ResetDrives();
    State().PendingIoResult = 0;
    if (chdir(oldCwd_.c_str()) != 0) {
        ADD_FAILURE() << "cannot return to " << oldCwd_;
    }
    if (!dir_.empty()) {
        // Make everything writable again so that removal works for read-only
        // files and directories made by a test.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            }
        }
        std::filesystem::remove_all(dir_, ec);
    }
    if (!linkDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(linkDir_, ec);
        linkDir_.clear();
    }
    shortDir_.clear();
}

std::string TempDirTest::Path(std::string_view name) const {
    return dir_ + "/" + std::string(name);
}

const std::string& TempDirTest::ShortDir() const {
    if (!shortDir_.empty()) return shortDir_;
    shortDir_ = dir_;
    // "C:" and the directory, a separator and a name of kNameRoom.
    if (2 + dir_.size() + 1 + kNameRoom <= 255) return shortDir_;
    char templ[] = "/tmp/kestravo-link-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        ADD_FAILURE() << "cannot make a directory under /tmp for a short link: " << std::strerror(errno);
        return shortDir_;
    }
    // Other users may pass, as they may pass the test's own directory.
    chmod(templ, 0755);
    linkDir_ = templ;
    const std::string link = linkDir_ + "/d";
    if (symlink(dir_.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "cannot link " << link << ": " << std::strerror(errno);
        return shortDir_;
    }
    shortDir_ = link;
    return shortDir_;
}

std::string TempDirTest::ShortPath(std::string_view name) const { return ShortDir() + "/" + std::string(name); }

std::string TempDirTest::ShortDosDir() const {
    std::string dos = "C:" + ShortDir();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

std::string TempDirTest::DosDir() const {
    char cwd[PATH_MAX];
    std::string dos = "C:";
    if (getcwd(cwd, sizeof cwd) != nullptr) dos += cwd;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

size_t OpenDescriptors() {
    // The name index's notification queue is one descriptor for the whole
    // process, opened by the first lookup that needs it and kept: it is not
    // counted, so that a count taken before an operation compares with one
    // taken after it.
    size_t count = 0;
    for (const std::string& entry : Listing("/proc/self/fd")) {
        if (std::atoi(entry.c_str()) != host::name_index::Descriptor()) ++count;
    }
    return count;
}

void WriteFile(const std::string& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

CStr::CStr(std::string_view text) {
    size_t n = text.size() > 255 ? 255 : text.size();
    bytes[0] = static_cast<uint8_t>(n);
    std::memcpy(bytes + 1, text.data(), n);
}

std::string ToString(const uint8_t* shortStr) {
    return std::string(reinterpret_cast<const char*>(shortStr + 1), shortStr[0]);
}

}  // namespace kestravo::testing
