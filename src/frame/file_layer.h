// SPDX-License-Identifier: MIT
// The file access layer: operations on a FileControlBlock, the library-wide
// pending I/O result, LastIoResult and CheckIo. Every file operation of the
// library goes through here, and from here through the host table.
//
// A failing operation stores its code in PendingIoResult, replacing what was
// pending; a succeeding one leaves it alone; only LastIoResult clears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/short_str.h"
#include "host/host.h"
#include "kestravo.h"

namespace kestravo {

inline constexpr size_t kMaxOemName = 79;

// Bind a block to a name: handle 0, closed, record size and reserved bytes 0,
// OemName := the first 79 characters of name, ending early at a NUL. OemName
// is for display only when the name did not fit: the block is marked, every
// file-system operation through it uses the whole name kept beside it
// (frame/long_names.h), and when that is gone, or the name held a NUL, the
// operation fails with RC_PATHNOTFOUND; a shortened name never reaches a file.
// Never fails, never touches PendingIoResult; binding an open block forgets
// its file without closing it.
void AssignName(FileControlBlock& block, std::string_view name);
// True when OemName holds only the first part of the bound name.
bool NameWasCut(const FileControlBlock& block);
// The whole name the block is bound to, NUL-terminated, or null when it can
// reach no file (a NUL inside, or a long name the thread no longer keeps).
const char* BoundName(const FileControlBlock& block);

// Open an existing file. The answer is the one an open for reading and
// writing would give (RC_ACCESSDENIED for a read-only file, a directory or
// anything that is not a regular file), but no write access is asked for:
// the block can only be read. The existence probe's open.
void OpenExisting(FileControlBlock& block, uint16_t recordSize);
// Open an existing regular file for reading only: a read-only file, or one
// the process may read but not write, opens. Every file the library only
// reads is opened this way, so nothing about it changes.
void OpenForReading(FileControlBlock& block, uint16_t recordSize);
// Open an existing regular file for reading, to set its time stamp and
// attributes: it fails where an open for reading and writing would, once
// the file's read-only attribute were cleared (another user's file, a
// read-only mount: RC_ACCESSDENIED).
void OpenToChange(FileControlBlock& block, uint16_t recordSize);
void CreateTruncate(FileControlBlock& block, uint16_t recordSize);
// Create a new file exclusively (never truncates, never follows a symbolic
// link); an existing name leaves the host's "file exists" code (80) pending.
// The file belongs to the exported operation until it returns: when the
// operation ends in a fatal error, the file is removed.
void CreateNew(FileControlBlock& block, uint16_t recordSize);

// Every file that an opening opens during an exported operation and that is
// still open when the operation ends in a fatal error is closed then.
// During an operation an open file's handle may be below 5 (the host hands
// the descriptor out as it is); CloseFile closes such a handle only when
// this operation opened it, so a caller's standard handles are never closed.

// For a file that stays open in a caller's record after the operation
// returns (OPENCOMPAREFILE's): gives it a handle above the caller's standard
// handles. When none is left the file is closed and RC_TOOMANYFILES (the
// host's code) is pending, as after an open that found no handle.
void KeepOpenAfterOperation(FileControlBlock& block);

// Transfer count whole records. With countOut a short transfer shows only in
// *countOut; without it a short transfer leaves RC_DISKREAD / RC_DISKWRITE.
void ReadBlock(FileControlBlock& block, void* buffer, uint16_t count, uint16_t* countOut);
void WriteBlock(FileControlBlock& block, const void* buffer, uint16_t count, uint16_t* countOut);
// The same in bytes, whatever the record size, and with no 16-bit bound on
// the count: for the loops that move a file in large blocks. A short read
// comes only at the end of the file.
void ReadBytes(FileControlBlock& block, void* buffer, size_t count, size_t* countOut);
void WriteBytes(FileControlBlock& block, const void* buffer, size_t count, size_t* countOut);
// The open file is about to be read once from its start to its end: the host
// may read ahead further. Reports nothing.
void AdviseSequential(FileControlBlock& block);

// How CopyContents ended.
enum class CopyEnd : uint8_t {
    Whole,        // every byte of the source was written
    ShortWrite,   // a write came short (a full disk, a size limit); no code pending
    ReadFailed,   // the code of the failed read is pending
    WriteFailed,  // the code of the failed write is pending
};
// Copy the whole file open in `from` into the empty file open in `to`
// (see host::HostOps::CopyData); either block not open: RC_NOTOPEN pending,
// as a failed read. The destination keeps what was written in every case.
CopyEnd CopyContents(FileControlBlock& from, FileControlBlock& to);

void SeekTo(FileControlBlock& block, uint32_t recordNumber);
// The size in bytes, 64 bits wide, of an open block's file (0 and
// RC_NOTOPEN pending when the block is not open). When the host cannot tell
// the size (of either), its code is left pending and the result is 0.
uint64_t FileBytesOf(FileControlBlock& block);

void CloseFile(FileControlBlock& block);
void EraseFile(FileControlBlock& block);
// Erase the named file only if it is still the file described by expected
// (see host::HostOps::EraseIfUnchanged); when it is not, RC_SOURCECHANGED is
// pending and the file keeps its name.
void EraseUnchangedFile(FileControlBlock& block, const host::FileState& expected);

// These report nothing: failures store 0 (the getters) or change nothing.
void GetAttributes(FileControlBlock& block, uint16_t& attr);
void SetAttributes(FileControlBlock& block, uint16_t attr);
// Set the attribute word of an open block's file through its handle.
void SetOpenFileAttributes(FileControlBlock& block, uint16_t attr);
void GetFileStamp(FileControlBlock& block, uint32_t& stamp);
void SetFileStamp(FileControlBlock& block, uint32_t stamp);

// Set the modification time of an open block's file to the nanosecond
// (mtimeNs as host::FileState holds it). Reports nothing.
void SetExactTime(FileControlBlock& block, int64_t mtimeNs);
// The state (identity, size, times) of an open block's file, and of the
// file a block's name designates now. Report nothing: false when the host
// cannot tell.
bool StateOfOpenFile(FileControlBlock& block, host::FileState& state);
bool StateOfNamedFile(FileControlBlock& block, host::FileState& state);
// The size in bytes and the packed time stamp of the regular file the
// block's name designates, from its status, without opening it. A failure
// (no such file, not a regular file: RC_ACCESSDENIED) leaves its code
// pending, as an open's would, and stores 0 in both.
void SizeAndStampByName(FileControlBlock& block, uint64_t& size, uint32_t& stamp);
// Move the file named by `from` to the name of `to` in one step, where the
// host can do so with the outcome of a copy and an erase (see
// host::HostOps::Move). Reports nothing: false when it was not done, and
// then nothing changed.
bool MoveInOneStep(FileControlBlock& from, FileControlBlock& to);
// Put the private copy named by `from` in place of the file named by `to`
// (see host::HostOps::Publish). Reports nothing: false when it was not
// done, and then nothing changed.
bool PublishCopy(FileControlBlock& from, FileControlBlock& to);
// A name for a new file beside the file `beside` names (see
// host::HostOps::PrivateName), stored into name; false when there is none.
bool PrivateNameBeside(std::string_view beside, ShortStr& name);

// The drive's current directory below its root, without a leading or a
// trailing backslash (drive 0: the current drive), NUL-ended in below
// (size >= 1); empty at the root and where the host cannot tell it. Reports
// nothing.
void DriveDirectory(uint8_t drive, char* below, size_t size);

uint16_t LastIoResult();
// Raise RunError with the pending code, located at offset, when one is pending.
void CheckIo(uint16_t offset);

}  // namespace kestravo
