// SPDX-License-Identifier: MIT
// The Windows versions of the temporary-directory helpers: the directory is
// made under the user's temporary directory (GetTempPathW), the working
// directory is changed with SetCurrentDirectoryW, and names are the host's
// own, with '\' separators.
#include "support/temp_dir.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "frame/library_state.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "support/win32/long_path.h"

namespace kestravo::testing {

namespace {

// The test directory of the test running in this process, for the children
// it starts, and what a child's directory name adds to its parent's.
constexpr wchar_t kParentVariable[] = L"KESTRAVO_TEST_PARENT_DIR";
constexpr char kChildSuffix[] = "-child-";

// Removes a directory and all below it, clearing read-only, hidden and
// system first: a read-only file is not deleted on Windows.
void RemoveTree(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir, ec);
}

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
    // A child that the test program started for a test of its own (a death
    // test's) names its directory after its parent's, which the parent's
    // TearDown removes with its own: the child ends without a TearDown.
    std::string prefix = "kestravo-test-";
    wchar_t parent[MAX_PATH * 4];
    const DWORD parentLength = GetEnvironmentVariableW(kParentVariable, parent, static_cast<DWORD>(std::size(parent)));
    if (parentLength > 0 && parentLength < std::size(parent)) {
        prefix = std::filesystem::path(std::wstring(parent, parentLength)).filename().string() + kChildSuffix;
    }
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        char number[16];
        std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(gen()));
        const std::filesystem::path candidate = base / (prefix + number);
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
    SetEnvironmentVariableW(kParentVariable, std::filesystem::path(dir_).c_str());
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
        const std::filesystem::path own(dir_);
        RemoveTree(own);
        // The directories of the children this test started.
        const std::string children = own.filename().string() + kChildSuffix;
        std::error_code ec;
        std::vector<std::filesystem::path> found;
        for (auto it = std::filesystem::directory_iterator(own.parent_path(), ec);
             it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (it->path().filename().string().rfind(children, 0) == 0) found.push_back(it->path());
        }
        for (const auto& child : found) RemoveTree(child);
    }
    SetEnvironmentVariableW(kParentVariable, nullptr);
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
    // A short name as the bytes it is (the ANSI code page); a long one
    // through the \\?\ form.
    std::ofstream out;
    if (NeedsLongForm(path)) {
        out.open(std::filesystem::path(LongPathW(path)), std::ios::binary | std::ios::trunc);
    } else {
        out.open(path, std::ios::binary | std::ios::trunc);
    }
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in;
    if (NeedsLongForm(path)) {
        in.open(std::filesystem::path(LongPathW(path)), std::ios::binary);
    } else {
        in.open(path, std::ios::binary);
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(LongPathW(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
