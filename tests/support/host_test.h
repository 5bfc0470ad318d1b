// SPDX-License-Identifier: MIT
// Setup steps the tests share on every host, each done with that host's own
// calls (tests/support/host_test.cpp on POSIX, tests/support/win32/ on
// Windows), so that one test text serves both. Paths are host paths, as
// TempDirTest::Path gives them. Each returns whether the step was done.
#pragma once

#include <cstdint>
#include <string>

namespace kestravo::testing {

#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

bool MakeDirectory(const std::string& path);
bool RemoveEmptyDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
// Read-only as the host keeps it: no write permission on POSIX, the
// read-only attribute on Windows.
bool MakeReadOnly(const std::string& path);
bool ChangeDirectory(const std::string& path);
// The file's modification (write) time, seconds since 1970 UTC.
bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds = 0);
// What a change to a file would move: its permissions or attributes, its
// modification time and its status-change time, each to the host's finest
// unit; equal marks taken before and after show that a file was left alone.
struct FileMark {
    uint32_t mode = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool operator==(const FileMark&) const = default;
};
FileMark MarkOf(const std::string& path);
// The process's working directory in DOS form, as the default drive table
// shows it: "C:\tmp\kestravo-test-x" on POSIX (the directory under drive
// C), the directory itself on Windows.
std::string DosWorkingDirectory();

// ---- Links and the host under the test (the names and compare suites) ------

// A second name for the file at target (a hard link), and a symbolic link
// at link whose text is target; false where the host or its file system
// has none (a symbolic link on Windows needs a privilege, and wine makes
// none). NoSymbolicLinks() says why, for a test's skip.
bool MakeHardLink(const std::string& target, const std::string& link);
bool MakeSymbolicLink(const std::string& target, const std::string& link);
std::string NoSymbolicLinks();
// The text of the symbolic link at path, "" when path is no link.
std::string LinkTarget(const std::string& path);
// Writable again, after MakeReadOnly: mode 0644 on POSIX, the read-only
// attribute cleared on Windows.
bool MakeWritable(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether the host keeps the file read-only: no write permission for its
// owner on POSIX, the read-only attribute on Windows.
bool IsReadOnly(const std::string& path);
// The working directory's host path (getcwd, GetCurrentDirectoryW).
std::string HostWorkingDirectory();
// Windows: the current directory of a drive that is not the current one
// ("\GAMES\SAVE"), where the system keeps it (the "=Z:" variable of the
// environment); "" forgets it. POSIX has no such directories: false.
bool SetDriveDirectory(char letter, const std::string& dosDirectory);
// Whether the test runs under wine rather than on Windows or POSIX.
bool UnderWine();

// ---- File times and standard handles (the stamp and file-layer suites) -----

// A file's access, modification and status-change times, in nanoseconds
// since 1970 UTC, each to the host's finest unit (100 ns on Windows, where
// the status-change time is the change time the file system keeps); all 0
// when the file cannot be read.
struct FileTimes {
    int64_t accessed = 0;
    int64_t modified = 0;
    int64_t changed = 0;
};
FileTimes TimesOf(const std::string& path);

// Whether the process's standard handle n (0 input, 1 output, 2 error) is
// open: a descriptor on POSIX, a valid standard handle on Windows.
bool StandardHandleIsOpen(int n);

}  // namespace kestravo::testing
