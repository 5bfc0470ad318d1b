// SPDX-License-Identifier: MIT
// Drives and current directories as Win32 keeps them: the drive letters
// the system has, the process's working directory, and the current
// directory of each other drive (which the system keeps in the "=X:"
// environment entries that GetFullPathNameW reads).
#include <vector>

#include "host/win32/win32.h"
#include "kestravo.h"

namespace kestravo::host::win32 {

namespace {

// Returns an empty string on failure. When the buffer is too small the call returns the size it
// needs, terminator included; when the path fits, its length without the terminator. So n <
// buffer.size() means success, and anything larger means grow and retry.
std::wstring FullPathOf(const wchar_t* name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetFullPathNameW(name, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

// Same protocol as FullPathOf; the loop also covers a directory that grows longer between two
// calls because another thread changed it.
std::wstring WorkingDirectoryWide() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

// The upper-case drive letter, or 0 for a path without one, such as \\server\share.
char LetterOf(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') {
        wchar_t c = path[0];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c >= L'A' && c <= L'Z') return static_cast<char>(c);
    }
    return 0;
}

}  // namespace

bool DriveExists(char letter) {
    if (letter < 'A' || letter > 'Z') return false;
    return (GetLogicalDrives() >> (letter - 'A') & 1) != 0;
}

// A bare X: with no backslash makes GetFullPathNameW answer with that drive's current directory.
// The letter must be upper case, since LetterOf returns it so and the comparison below would
// otherwise fall back to the root.
std::wstring DriveCurrentDirectory(char letter) {
    const wchar_t drive[3] = {static_cast<wchar_t>(letter), L':', 0};
    std::wstring full = FullPathOf(drive);
    if (full.size() < 3 || LetterOf(full) != letter || full[2] != L'\\') {
        full = std::wstring(drive) + L"\\";
    }
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

char CurrentDriveLetter() {
    const char letter = LetterOf(WorkingDirectoryWide());
    return letter != 0 ? letter : 'C';
}

uint8_t CurrentDrive() { return static_cast<uint8_t>(CurrentDriveLetter() - 'A' + 1); }

uint16_t CurrentDirectory(uint8_t drive, char* text, size_t capacity) {
    if (drive < 1 || drive > 26) return RC_INVALIDDRIVE;
    const char letter = static_cast<char>('A' + drive - 1);
    if (!DriveExists(letter)) return RC_INVALIDDRIVE;
    const std::string current = Narrow(DriveCurrentDirectory(letter));
    const std::string_view below = current.size() > 3 ? std::string_view(current).substr(3) : std::string_view();
    // With no room even for the terminator nothing is written; capacity - 1 below would wrap
    // around.
    if (capacity == 0) return 0;
    const size_t n = below.size() < capacity - 1 ? below.size() : capacity - 1;
    for (size_t i = 0; i < n; ++i) text[i] = below[i];
    text[n] = '\0';
    return 0;
}

uint16_t WorkingDirectory(char* text, size_t capacity) {
    const std::string path = ToUtf8(WorkingDirectoryWide());
    // Unlike CurrentDirectory, this refuses a path that does not fit; an equal size fails too, as
    // the terminator needs a place.
    if (path.empty() || path.size() >= capacity) return RC_PATHNOTFOUND;
    for (size_t i = 0; i <= path.size(); ++i) text[i] = path.c_str()[i];
    return 0;
}

// A host path here is UTF-8; the answer is the directory's final path, the
// system's own spelling with links resolved.
uint16_t RealDirectory(const char* hostPath, char* resolved, size_t capacity, int* hostError) {
    if (hostError != nullptr) *hostError = 0;
    std::string_view given(hostPath);
    std::wstring wide;
    if (!given.empty()) {
        // This first call only measures. Malformed UTF-8 makes it return 0 and ends in path not
        // found.
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, given.data(),
                                          static_cast<int>(given.size()), nullptr, 0);
        if (n <= 0) return RC_PATHNOTFOUND;
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, given.data(), static_cast<int>(given.size()),
                            wide.data(), n);
    }
    // Opens directories as well as files and follows links, so the handle stands for the link's
    // target.
    HANDLE dir = OpenForStatus(wide);
    if (dir == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (hostError != nullptr) *hostError = static_cast<int>(error);
        return DosCodeFromError(error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    bool isDir = GetFileInformationByHandle(dir, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (isDir) {
        for (;;) {
            n = GetFinalPathNameByHandleW(dir, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
            if (n == 0 || n < buffer.size()) break;
            buffer.resize(n + 1);
        }
    }
    // Both outcomes meet here, so the handle is closed once, before the results are judged.
    CloseHandle(dir);
    if (!isDir) return RC_PATHNOTFOUND;
    if (n == 0) return RC_PATHNOTFOUND;
    std::wstring_view final(buffer.data(), n);
    if (final.substr(0, 4) == L"\\\\?\\") final.remove_prefix(4);
    const std::string path = ToUtf8(final);
    if (path.size() >= capacity) return RC_PATHNOTFOUND;
    for (size_t i = 0; i <= path.size(); ++i) resolved[i] = path.c_str()[i];
    return 0;
}

}  // namespace kestravo::host::win32
