// SPDX-License-Identifier: MIT
// The Windows versions of the temporary-directory helpers: the directory is
// made under the user's temporary directory (GetTempPathW), the working
// directory is changed with SetCurrentDirectoryW, and names are the host's
// own, with '\' separators.
#include "support/temp_dir.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "frame/library_state.h"
#include "host/common/drives.h"
#include "host/host.h"

namespace kestravo::testing {

namespace {

std::string CurrentDirectory() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n == 0 || n >= std::size(buffer)) return "";
    return std::filesystem::path(std::wstring(buffer, n)).string();
}

}  // namespace

void TempDirTest::SetUp() {
    oldCwd_ = CurrentDirectory();
    ASSERT_FALSE(oldCwd_.empty());
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    ASSERT_FALSE(ec) << ec.message();
    std::random_device seed;
    std::mt19937 gen(seed() ^ GetCurrentProcessId());
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "kestravo-test-%08x", static_cast<unsigned>(gen()));
        const std::filesystem::path candidate = base / name;
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            // The long form, as the host resolves it (GetTempPathW may give
            // an 8.3 component), so that it compares equal with what the
            // drives report.
            wchar_t full[MAX_PATH * 4];
            DWORD n = GetLongPathNameW(candidate.c_str(), full, static_cast<DWORD>(std::size(full)));
            ASSERT_TRUE(n > 0 && n < std::size(full));
            dir_ = std::filesystem::path(std::wstring(full, n)).string();
        } else {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        }
    }
    ASSERT_FALSE(dir_.empty());
    while (!dir_.empty() && (dir_.back() == '\\' || dir_.back() == '/')) dir_.pop_back();
    ASSERT_TRUE(SetCurrentDirectoryW(std::filesystem::path(dir_).c_str()));
    host::ResetTable();
    host::ResetDrives();
    State().PendingIoResult = 0;
}

void TempDirTest::TearDown() {
    host::ResetTable();
    host::ResetDrives();
    State().PendingIoResult = 0;
    if (!SetCurrentDirectoryW(std::filesystem::path(oldCwd_).c_str())) {
        ADD_FAILURE() << "cannot return to " << oldCwd_;
    }
    if (!dir_.empty()) {
        // Clear read-only, hidden and system first: a read-only file is not
        // deleted on Windows.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string TempDirTest::Path(std::string_view name) const { return dir_ + "\\" + std::string(name); }

// The directory's own names are short enough: the user's temporary
// directory is far from the 255 characters of a DOS name.
const std::string& TempDirTest::ShortDir() const {
    shortDir_ = dir_;
    return shortDir_;
}

std::string TempDirTest::ShortPath(std::string_view name) const { return ShortDir() + "\\" + std::string(name); }

std::string TempDirTest::ShortDosDir() const { return ShortDir(); }

std::string TempDirTest::DosDir() const { return CurrentDirectory(); }

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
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

// Every kernel handle of the process: files, but also events, threads and
// the rest; a count taken before an operation compares with one taken after.
size_t OpenDescriptors() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) ADD_FAILURE() << "GetProcessHandleCount";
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
    return GetFileAttributesW(std::filesystem::path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
