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
// The DOS attributes R, H, S and A (ATTR_*) as the host stores them: the
// text "0x23" in the extended attribute user.DOSATTRIB on POSIX (read-only
// there is the mode's, see MakeReadOnly), the attribute bits on Windows.
bool StoreDosAttributes(const std::string& path, uint8_t attributes);

// A DOS name on a second drive letter for the file at hostPath, the same
// file under another drive's spelling; "" where the host gives none. POSIX:
// D mapped to the file's directory in the drive table (TempDirTest puts the
// table back). Windows: Z, which wine maps to the root of the Unix file
// system; none on Windows itself, where a second letter needs a mapping that
// a test does not make.
std::string SecondDriveName(const std::string& hostPath);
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

// ---- The file information, copy and move suites' steps ----------------------

// The host's finest unit of a file time (TimesOf), in nanoseconds: 1 on
// POSIX, 100 on Windows (FILETIME).
inline constexpr long kFileTimeUnitNs = kWindowsHost ? 100 : 1;
// The file's permissions as the host keeps them: the permission bits of
// its mode (07777) on POSIX, the read-only, hidden, system and archive
// attributes on Windows.
uint32_t PermissionsOf(const std::string& path);
// What the host stores of the file's DOS attributes besides read-only: the
// extended attribute user.DOSATTRIB on POSIX ("" without one), the native
// attribute bits on Windows.
std::string StoredAttributes(const std::string& path);
// Whether the file's file system keeps every DOS attribute bit (POSIX needs
// extended attributes for hidden, system and a cleared archive bit; wine
// shows every file as archive).
bool KeepsEveryAttributeBit(const std::string& path);
// Whether it keeps hidden and system (POSIX: extended attributes; wine keeps
// them in one too).
bool KeepsHiddenAndSystem(const std::string& path);
// The file's identity (device or volume, inode or file index) and its
// number of names (MakeHardLink makes more); {0, 0} and 0 when it cannot be
// read.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& path);
uint32_t LinkCount(const std::string& path);
bool IsSymbolicLink(const std::string& path);
// A FIFO at path; false on Windows, whose file systems have none.
bool MakeFifo(const std::string& path);
// The calling process ends after that many seconds, for a child that might
// wait for ever (POSIX: an alarm; Windows has nothing here that could wait).
void EndAfterSeconds(unsigned seconds);
// Rename from to to in one step, replacing a file there (an editor's save).
bool RenameOver(const std::string& from, const std::string& to);
// A change of the file's status that leaves its bytes and its modification
// time as they are: permissions 0600 on POSIX, the hidden attribute
// toggled on Windows.
bool ChangeStatus(const std::string& path);
// A new directory on a file system other than the temporary directory's
// (POSIX: a tmpfs at /dev/shm), for the caller to remove; "" where there is
// none (Windows).
std::string DirectoryOnAnotherFileSystem();
// An empty sparse file of size bytes at path (made anew): marked sparse
// where the host asks for that (Windows), its size set without writing.
bool MakeSparseFile(const std::string& path, int64_t size);
// The bytes at offset of a file, written in place, and read back (fewer at
// its end).
bool WriteFileAt(const std::string& path, int64_t offset, const std::string& bytes);
std::string ReadFileAt(const std::string& path, int64_t offset, size_t count);
// The file's size, and the bytes of storage the file system gave it (less
// than its size for a sparse one); -1 when it cannot be read.
int64_t FileSizeOf(const std::string& path);
int64_t AllocatedBytesOf(const std::string& path);
// The bytes an unprivileged user may still write on the file system of
// path; -1 when it cannot be told.
int64_t FreeBytesAt(const std::string& path);
// Makes the file the process's standard input (handle 0), for good: for a
// child process (a death test's).
bool MakeStandardInput(const std::string& path);
// Another process holds the file open for reading and writing, sharing
// nothing, for the life of the object. Windows only: POSIX has no share
// modes, and held() is false there with why() telling so.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return held_; }
    const std::string& why() const { return why_; }
    // Lets the file go and waits for the other process to end; true when it
    // ended as it should.
    bool Release();

private:
    bool held_ = false;
    std::string why_;
    void* process_ = nullptr;
    void* release_ = nullptr;
};

}  // namespace kestravo::testing
