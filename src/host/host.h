// SPDX-License-Identifier: MIT
// The host layer: the one table through which the library reaches the
// operating system. It offers DOS-style services (handles, DOS result codes,
// DOS attribute bits, packed time stamps, drive letters); each host's default
// table maps them onto its system (host/posix, host/win32), and whatever a
// host needs beyond them stays private to it. Tests swap single entries to
// inject faults or to fix the clock, in the manner of a VFS table.
//
// Every name argument is a NUL-terminated DOS name in the caller's character
// set (bytes as they are on POSIX, the ANSI code page on Windows): optional
// drive and colon, '\' or '/' separators,
// relative to the drive's current directory unless it starts with a separator.
// Every entry that can fail returns 0 on success or a DOS result code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestravo::host {

// The DOS 16-bit handles 0..4 are the caller's standard handles; no handle
// that outlives an exported operation, and none that an entry hands out
// outside one, is below kFirstFileHandle for a file the host opened. Within
// an operation the opens may hand out a descriptor below it as it is (the
// file layer tracks and closes those itself); KeepHandle moves one up for a
// file that is to stay open after the operation.
inline constexpr uint16_t kFirstFileHandle = 5;

// Room for a host path that WorkingDirectory or RealDirectory hands back,
// its NUL included (a longer one is refused as RC_PATHNOTFOUND).
inline constexpr size_t kHostPathRoom = 4096;

enum class Whence : uint8_t { Begin, Current, End };

struct TimeOfDay {
    uint8_t hour;       // 0..23
    uint8_t minute;     // 0..59
    uint8_t second;     // 0..59
    uint8_t hundredths; // 0..99
};

// Identity of a file on the host (device and inode), to tell two names of one
// file apart from two files.
struct FileId {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileId&) const = default;
};

// What a file's status says about it: identity, size and the two times that
// any change of it moves (a write moves both, a chmod or an xattr the change
// time). Two equal states mean the same file, unchanged in between.
struct FileState {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    int64_t mtimeNs;  // modification time, nanoseconds since the epoch
    int64_t ctimeNs;  // status change time, nanoseconds since the epoch
    bool operator==(const FileState&) const = default;
};

// How a copy of one open file into another ended (HostOps::CopyData).
struct CopyOutcome {
    uint64_t written = 0;     // bytes that reached the destination
    bool shortWrite = false;  // a write came short (a full disk, a size limit): the copy ended there
    bool inWrite = false;     // the code returned is a write's failure, not a read's
};

// Only regular files are ever opened. Directories, FIFOs, sockets and
// character and block devices give RC_ACCESSDENIED from every entry that
// opens, creates over or changes the attributes of a file, and they are
// refused from their status alone, before any open: opening a FIFO would
// release a writer waiting for its reader (and kill it with SIGPIPE when we
// close), opening a device can act on the device.
struct HostOps {
    // The existence probe's open. It answers as an open for reading and
    // writing (DOS access mode 2) would: RC_ACCESSDENIED for a read-only file
    // (see Attributes; also for root) and for a file the process may not
    // write (another user's, a read-only mount). It asks for no write access
    // itself: the handle it gives is open for reading only.
    uint16_t (*OpenExisting)(const char* name, uint16_t* handle);
    // Open an existing regular file for reading only. A read-only file, or
    // one the process may read but not write, opens; nothing about the file
    // changes.
    uint16_t (*OpenForReading)(const char* name, uint16_t* handle);
    // Open an existing regular file whose time stamp and attributes are to
    // be set. It answers as an open for reading and writing would once the
    // file's read-only attribute were cleared: RC_OK for a file the process
    // may write, or a read-only one it may make writable (its owner's, or
    // any for root); RC_ACCESSDENIED for another user's file it may not
    // write, or a file on a read-only mount. The handle is open for reading
    // only.
    uint16_t (*OpenToChange)(const char* name, uint16_t* handle);
    // Create a file with no attributes, or truncate an existing one. An
    // existing read-only file gives RC_ACCESSDENIED and is left untouched.
    uint16_t (*CreateTruncate)(const char* name, uint16_t* handle);
    // Create a new file; an existing name (a symbolic link included, which is
    // never followed) gives the DOS code 80 (file exists).
    uint16_t (*CreateNew)(const char* name, uint16_t* handle);
    // Transfer up to count bytes, as many system calls as it takes: a read
    // stops short only at the end of the file (or at an error after some
    // bytes, which the next read meets again); a write stopped by a full disk
    // or a file size limit is a short transfer with result 0, as on DOS.
    uint16_t (*Read)(uint16_t handle, void* buffer, size_t count, size_t* done);
    uint16_t (*Write)(uint16_t handle, const void* buffer, size_t count, size_t* done);
    // Copy the whole of the file open as `from` into the file open as `to`,
    // which is empty, at the same offsets; the positions of both are left
    // where the host leaves them. The copy ends at the source's size as the
    // copy begins, or, for a file whose status tells no size (0: an empty
    // file or a pseudo-file), where its reads find nothing more, and earlier
    // where the source ends sooner (it shrank). The host copies as fast as
    // it can: extents shared, a copy inside the kernel, else transfers
    // through a buffer of its own that lives for the call; the holes of a
    // sparse source stay holes. A write stopped by a full disk or a file
    // size limit ends the copy with result 0 and outcome->shortWrite: the
    // destination keeps what was written. A failure gives its DOS code
    // (a read fault 30, a write fault 29, ...), outcome->inWrite telling
    // whether a write failed; the destination keeps what was written.
    uint16_t (*CopyData)(uint16_t from, uint16_t to, CopyOutcome* outcome);
    // Tell the host that the open file will be read once from start to end,
    // so that it may read ahead further. Reports nothing; changes nothing a
    // caller can see.
    void (*AdviseSequential)(uint16_t handle);
    // Move the file pointer; *position receives the new position, modulo 2^32
    // when it is 4 GiB or more. Offsets are unsigned 32-bit from the start
    // for Whence::Begin, signed otherwise.
    uint16_t (*Seek)(uint16_t handle, int64_t offset, Whence whence, uint32_t* position);
    // The size of the open file in bytes, 64 bits wide.
    uint16_t (*FileSize)(uint16_t handle, uint64_t* size);
    uint16_t (*Close)(uint16_t handle);
    // The handle under which a file opened during the operation may stay
    // open after it: a handle below kFirstFileHandle is moved above the
    // standard handles (the low one closed), any other is given back as it
    // is. On failure (no handle left: RC_TOOMANYFILES) the given handle is
    // still open.
    uint16_t (*KeepHandle)(uint16_t handle, uint16_t* kept);
    // Erase a file; a read-only file gives RC_ACCESSDENIED, as on DOS.
    uint16_t (*Delete)(const char* name);
    // Erase a file only if it is still the one described by `expected`
    // (device, inode, size, modification time) and no descriptor is open on
    // it (told by a write lease where the host grants one): the name is first taken
    // away in one step (renamed aside in its directory), so that a file
    // saved under it meanwhile is never the one erased; what was taken is
    // then erased if it is the expected file, and else given its name back
    // with RC_SOURCECHANGED (when another file has taken the name in that
    // instant, it stays under its aside name, ".kestravo-PID-N" in the same
    // directory, rather than be lost). Otherwise as Delete (a read-only file
    // gives RC_ACCESSDENIED).
    uint16_t (*EraseIfUnchanged)(const char* name, const FileState* expected);
    // The DOS attribute word of a named file, and setting it.
    uint16_t (*GetAttributes)(const char* name, uint16_t* attr);
    uint16_t (*SetAttributes)(const char* name, uint16_t attr);
    // Setting the attribute word through an open regular file, as
    // SetAttributes does by name (a copy's attributes, applied before its
    // close, so that no other file that takes the name meanwhile gets them).
    uint16_t (*SetHandleAttributes)(uint16_t handle, uint16_t attr);
    // The DOS packed time stamp (date high, time low) of an open file. Setting
    // the stamp a file already has leaves its time untouched; a stamp that
    // names no calendar time gives 87 (invalid parameter).
    uint16_t (*GetStamp)(uint16_t handle, uint32_t* stamp);
    uint16_t (*SetStamp)(uint16_t handle, uint32_t stamp);
    // Set the modification time of an open file to the nanosecond, in
    // nanoseconds since the epoch as FileState holds it (the access time is
    // left alone).
    uint16_t (*SetTime)(uint16_t handle, int64_t mtimeNs);
    // The state of an open file, and of a named one (symbolic links followed).
    uint16_t (*HandleState)(uint16_t handle, FileState* state);
    uint16_t (*NamedState)(const char* name, FileState* state);
    // The size and the DOS packed time stamp of a named regular file, from
    // its status, without opening it (symbolic links followed). Anything but
    // a regular file gives RC_ACCESSDENIED, as an open would.
    uint16_t (*NamedSizeAndStamp)(const char* name, uint64_t* size, uint32_t* stamp);
    // Move a file to a new name on the same file system in one step, when
    // that ends exactly as copying it there and erasing it would: `from` is
    // a regular file with no other link that the erase would remove, and
    // `to` is missing or a regular file with no other link that the copy
    // would overwrite. Anything else (another file system, a link, a
    // directory, a file the copy could not write) gives a code and changes
    // nothing; the caller copies instead.
    uint16_t (*Move)(const char* from, const char* to);
    // Put the copy a move made under a private name (`from`, see
    // PrivateName) in place of `to` in one step, under Move's conditions:
    // the destination is then always one whole file, the old one or the
    // copy. A code, and nothing changed, where a rename would not end as
    // copying onto `to` would (a link, a file with other links, a directory).
    uint16_t (*Publish)(const char* from, const char* to);
    // A name that no file bears yet for a new file in the directory of the
    // DOS name `beside` (".kestravo-copy-PID-N" there), NUL-terminated;
    // RC_PATHNOTFOUND when it does not fit capacity.
    uint16_t (*PrivateName)(const char* beside, char* name, size_t capacity);
    // The identity of a named file.
    uint16_t (*Identify)(const char* name, FileId* id);

    // The current drive, 1 for A, 3 for C.
    uint8_t (*CurrentDrive)();
    // The current directory of a drive (1 for A) below its root, without a
    // leading or trailing separator, separators as '\': "" at the root.
    // Fails with RC_INVALIDDRIVE for a drive that does not exist.
    uint16_t (*CurrentDirectory)(uint8_t drive, char* text, size_t capacity);
    // The host path of the process's working directory, NUL-terminated.
    // RC_PATHNOTFOUND when it is gone or longer than capacity.
    uint16_t (*WorkingDirectory)(char* text, size_t capacity);
    // The canonical host path of the directory that the host path hostPath
    // names (symbolic links resolved, no "." or "..", no trailing '/'),
    // NUL-terminated: 0; RC_FILENOTFOUND when it, or a directory on its
    // way, does not exist; RC_PATHNOTFOUND when it or a component on its
    // way is not a directory, or the canonical path does not fit capacity;
    // otherwise the code of the host's error. *hostError, when given,
    // receives the host's own error number for messages (ENOTDIR for a
    // path that is not a directory), 0 when there is none to tell.
    uint16_t (*RealDirectory)(const char* hostPath, char* resolved, size_t capacity, int* hostError);
    // The local time of day with hundredths of a second.
    TimeOfDay (*LocalTime)();
    // The lowest usable address of the calling thread's stack (its stack
    // grows down towards it); 0 when the host cannot tell.
    uintptr_t (*StackLowBound)();
    // The fatal error output (one line, written at once) and the end of the
    // calling process.
    void (*ShowFatal)(const char* message, size_t length);
    // Must not return.
    void (*Terminate)(int exitCode);
};

// The table in force. Tests may replace entries through Table() and put the
// default back with ResetTable().
HostOps& Table();
const HostOps& DefaultTable();
void ResetTable();

}  // namespace kestravo::host
