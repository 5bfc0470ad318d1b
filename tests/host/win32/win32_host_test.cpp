// SPDX-License-Identifier: MIT
// The Win32 host through the operations: attributes and write times kept by a
// copy, set and read with the native calls, drive letters, names in the ANSI
// code page, device names. (Another process's exclusive open is a case of
// the file information suite, tests/fileinfo/file_info_test.cpp.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/check_sites.h"
#include "host/common/drives.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/operation_end.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;

// Sets up files with native Win32 calls, runs the library's exported operations on them, and
// checks the outcome with native calls again, so neither side vouches for itself. The library is
// mostly given bare names, which are expected to resolve in the test's own directory, while the
// native calls get the full path through Wide. RefusingUses is the table that the device test runs
// for each device name, with EndOf turning a return or a fatal error into one comparable value.
// The drive tests touch state of the whole process, the drive letters and the library's drive
// table, so a letter added there has to be taken away again.
std::wstring Wide(const std::string& path) { return std::filesystem::path(path).wstring(); }

// A failed lookup gives INVALID_FILE_ATTRIBUTES, which has all bits set, so under a mask a missing
// file looks as if it had each attribute.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

using testing::End;
using testing::EndOf;
using testing::Fatal;
using testing::Returned;

// The operations on a name that must not be opened (a device), each with how
// it must end.
struct Use {
    // Used only in the trace text of a failing check.
    const char* what;
    std::function<int(const std::string&)> call;
    // Either a plain return code or a fatal error with its number and site.
    End expected;
};
// FILEEXIST gives the refusal as its return value, while the other four end in a fatal error. The
// site tells which side was refused: a source at kGetInfoOpen, a destination at kCopyCreateDest.
// The uses "onto it" need plain.txt to exist beforehand. The CStr temporaries live until the end
// of the call expression, so the pointers stay valid throughout the operation.
std::vector<Use> RefusingUses() {
    return {
        {"FILEEXIST", [](const std::string& x) { return FILEEXIST(CStr(x).get()); }, Returned(RC_ACCESSDENIED)},
        {"COPYFILE from it", [](const std::string& x) { return COPYFILE(CStr(x).get(), CStr("copy").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COPYFILE onto it", [](const std::string& x) { return COPYFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"RENAMEFILE from it", [](const std::string& x) { return RENAMEFILE(CStr(x).get(), CStr("moved").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"RENAMEFILE onto it",
         [](const std::string& x) { return RENAMEFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
    };
}

class WindowsHost : public testing::TempDirTest {};

// The line scripts/test-windows.sh looks for: it shows that a test program
// really ran as a Windows program of the expected width (a 32-bit program
// that wine cannot start exits 0 without running anything).
TEST(WindowsSentinel, RunsInsideAWindowsProcess) {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The last four characters are taken by pointer arithmetic below, so a shorter or failed
    // result has to stop the test here.
    ASSERT_GT(n, 4u);
    EXPECT_EQ(std::wstring(module + n - 4), L".exe");
    EXPECT_EQ(KESTRAVOVER(), KESTRAVO_VERSION);
    std::printf("kestravo windows sentinel: ran on a %u-bit Windows host\n",
                static_cast<unsigned>(sizeof(void*) * 8));
}

TEST_F(WindowsHost, CopyKeepsReadOnlyHiddenAndSystem) {
    // Comparisons look at these three bits alone, because a new file may also carry others, such
    // as archive.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const std::vector<DWORD> cases = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY};
    int n = 0;
    for (DWORD attrs : cases) {
        SCOPED_TRACE(attrs);
        const std::string from = Path("from" + std::to_string(n));
        // The number moves on only here, so both names of a case share it: from0 and to0, then
        // from1 and to1. Fresh names matter because the earlier files may be read-only.
        const std::string to = Path("to" + std::to_string(n++));
        testing::WriteFile(from, "contents");
        // Read-only last, in a call of its own: set together with hidden,
        // some file systems keep only one of them.
        ASSERT_TRUE(SetFileAttributesW(Wide(from).c_str(), attrs & ~FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesW(Wide(from).c_str(), attrs));
        // Makes sure the file system really stored the attributes, so that a later mismatch is due
        // to the copy.
        ASSERT_EQ(AttributesOf(from) & kept, attrs);
        ASSERT_EQ(COPYFILE(CStr(from).get(), CStr(to).get()), RC_OK);
        EXPECT_EQ(AttributesOf(to) & kept, attrs);
        EXPECT_EQ(testing::ReadFile(to), "contents");
        EXPECT_EQ(AttributesOf(from) & kept, attrs) << "the source is only read";
    }
}

TEST_F(WindowsHost, CopyKeepsTheWriteTimeToThe100Nanoseconds) {
    // 2021-05-04 03:02:01.1234567 UTC, a time no whole second or microsecond
    // rounding keeps.
    const uint64_t ticks = 132645745211234567ULL;
    testing::WriteFile(Path("from"), "x");
    HANDLE h = CreateFileW(Wide(Path("from")).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A FILETIME holds the low half first: these ticks split into low 1011374343 and high
    // 30883994.
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    // The handle shares nothing, so the copy could not open the file while it is held.
    CloseHandle(h);
    ASSERT_EQ(COPYFILE(CStr("from").get(), CStr("to").get()), RC_OK);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(Wide(Path("to")).c_str(), GetFileExInfoStandard, &data));
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t got = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(got, ticks);
}

TEST_F(WindowsHost, DriveLetterInEitherCase) {
    testing::WriteFile(Path("plain.txt"), "abc");
    const std::string full = Path("plain.txt");
    // The replacements at index 0 below rely on the path starting with a drive letter.
    ASSERT_EQ(full[1], ':');
    std::string lower = full, upper = full;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(full[0])));
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(full[0])));
    EXPECT_EQ(FILEEXIST(CStr(upper).get()), RC_OK);
    EXPECT_EQ(FILEEXIST(CStr(lower).get()), RC_OK);
    // The destination has no backslash after the colon, as in "C:copy.txt", so it is relative to
    // that drive's current directory, which must be the test's own.
    ASSERT_EQ(COPYFILE(CStr(lower).get(), CStr(upper.substr(0, 2) + "copy.txt").get()), RC_OK);
    EXPECT_EQ(testing::ReadFile(Path("copy.txt")), "abc");
    // A drive that does not exist.
    char missing = 0;
    const DWORD drives = GetLogicalDrives();
    for (char d = 'Z'; d >= 'D'; --d) {
        // Bit 0 stands for A, so D is tested with 1 << 3, and a clear bit means the letter is
        // free.
        if ((drives & (1u << (d - 'A'))) == 0) {
            missing = d;
            break;
        }
    }
    ASSERT_NE(missing, 0);
    EXPECT_EQ(FILEEXIST(CStr(std::string(1, missing) + ":\\plain.txt").get()), RC_PATHNOTFOUND);
}

TEST_F(WindowsHost, SecondDriveLetterReachesTheSameFiles) {
    // A drive letter of this process's own, on the test's directory.
    char letter = 0;
    const DWORD drives = GetLogicalDrives();
    for (char d = 'K'; d <= 'Y' && letter == 0; ++d) {
        if ((drives & (1u << (d - 'A'))) == 0) letter = d;
    }
    ASSERT_NE(letter, 0);
    const std::wstring device = std::wstring(1, static_cast<wchar_t>(letter)) + L":";
    // Once this succeeds the letter stays defined until it is removed, so each later way out must
    // remove it. An ASSERT further down would return past the removal.
    if (!DefineDosDeviceW(0, device.c_str(), Wide(dir()).c_str())) {
        GTEST_SKIP() << "DefineDosDeviceW failed (" << GetLastError() << "): no second drive letter";
    }
    testing::WriteFile(Path("plain.txt"), "abc");
    const std::string second = std::string(1, letter) + ":\\";
    if (GetFileAttributesW(Wide(second + "plain.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
        GTEST_SKIP() << "the drive " << letter << ": that DefineDosDeviceW made reaches no file ("
                     << GetLastError() << ")";
    }
    // The drive table is read again with the new letter in it.
    host::ResetDrives();
    EXPECT_EQ(FILEEXIST(CStr(second + "plain.txt").get()), RC_OK);
    // The two names differ in drive and directory but reach one file, so comparing the spelling
    // alone would not give this answer.
    EXPECT_EQ(COPYFILE(CStr(second + "plain.txt").get(), CStr(Path("plain.txt")).get()), RC_SAMEFILE);
    EXPECT_EQ(COPYFILE(CStr(second + "plain.txt").get(), CStr(Path("copy.txt")).get()), RC_OK);
    EXPECT_EQ(testing::ReadFile(Path("copy.txt")), "abc");
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
}

TEST_F(WindowsHost, NamesInTheAnsiCodePage) {
    // "café.txt" and "crème.txt" in the caller's code page, where it has them.
    const std::wstring wideFrom = L"caf\u00e9.txt", wideTo = L"cr\u00e8me.txt";
    // Gives an empty string when the name cannot be converted exactly. Without
    // WC_NO_BEST_FIT_CHARS an accented letter could quietly become a plain one and the test would
    // use another name.
    auto ansi = [](const std::wstring& w) {
        BOOL lossy = FALSE;
        char out[64];
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), static_cast<int>(w.size()), out,
                                          sizeof out, nullptr, &lossy);
        return n > 0 && !lossy ? std::string(out, static_cast<size_t>(n)) : std::string();
    };
    const std::string from = ansi(wideFrom), to = ansi(wideTo);
    if (from.empty() || to.empty()) GTEST_SKIP() << "code page " << GetACP() << " has no accented letters";
    ASSERT_NE(from, "caf?.txt");
    // Created by its wide name, so the library finds it only if it reads the caller's bytes in the
    // same code page.
    HANDLE h = CreateFileW((Wide(dir()) + L"\\" + wideFrom).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(h, "accent", 6, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(FILEEXIST(CStr(from).get()), RC_OK);
    ASSERT_EQ(COPYFILE(CStr(from).get(), CStr(to).get()), RC_OK);
    EXPECT_NE(GetFileAttributesW((Wide(dir()) + L"\\" + wideTo).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the copy has the name the caller's bytes spell";
    FILEINFO info{};
    const std::string name = Path(to);
    // Name is a length byte followed by the characters, without a terminator, so "abc" would be 3,
    // a, b, c. One byte limits the path to 255 bytes.
    info.Name[0] = static_cast<uint8_t>(name.size());
    std::memcpy(info.Name + 1, name.data(), name.size());
    ASSERT_EQ(GETFILEINFO(&info), RC_OK);
    EXPECT_EQ(info.Size, 6);
}

TEST_F(WindowsHost, DeviceNamesAreRefusedAndNothingChanges) {
    testing::WriteFile(Path("plain.txt"), "plain");
    for (const char* device : {"NUL", "nul", "NUL.txt", "CON", "COM1", "LPT1"}) {
        for (const Use& use : RefusingUses()) {
            SCOPED_TRACE(std::string(use.what) + " " + device);
            // Six names times five uses give 30 runs in one directory, so the checks below follow
            // each run: a stray "copy", "moved" or file named after the device would show in the
            // listing, and the next run needs plain.txt intact.
            EXPECT_EQ(EndOf([&] { return use.call(device); }), use.expected);
            EXPECT_EQ(testing::ReadFile(Path("plain.txt")), "plain");
            EXPECT_EQ(testing::Listing(dir()), std::vector<std::string>{"plain.txt"});
        }
    }
}

}  // namespace
}  // namespace kestravo
