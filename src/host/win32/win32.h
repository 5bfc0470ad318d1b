// SPDX-License-Identifier: MIT
// The Win32 host: the host table's entries on the wide-character Win32 API,
// and what they share (the handle table, the native form of a DOS name, the
// one map from Win32 error codes to DOS codes).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "kestravo.h"
#include "kestravo_ext.h"

namespace kestravo::host::win32 {

uint16_t OpenExisting(const char* name, uint16_t* handle);
uint16_t OpenForReading(const char* name, uint16_t* handle);
uint16_t OpenToChange(const char* name, uint16_t* handle);
uint16_t CreateTruncate(const char* name, uint16_t* handle);
uint16_t CreateNew(const char* name, uint16_t* handle);
uint16_t Read(uint16_t handle, void* buffer, size_t count, size_t* done);
uint16_t Write(uint16_t handle, const void* buffer, size_t count, size_t* done);
void AdviseSequential(uint16_t handle);
uint16_t CopyData(uint16_t from, uint16_t to, CopyOutcome* outcome);
uint16_t Seek(uint16_t handle, int64_t offset, Whence whence, uint32_t* position);
uint16_t FileSize(uint16_t handle, uint64_t* size);
uint16_t Close(uint16_t handle);
uint16_t KeepHandle(uint16_t handle, uint16_t* kept);
uint16_t Delete(const char* name);
uint16_t EraseIfUnchanged(const char* name, const FileState* expected);
uint16_t GetAttributes(const char* name, uint16_t* attr);
uint16_t SetAttributes(const char* name, uint16_t attr);
uint16_t GetStamp(uint16_t handle, uint32_t* stamp);
uint16_t SetStamp(uint16_t handle, uint32_t stamp);
uint16_t SetTime(uint16_t handle, int64_t mtimeNs);
uint16_t HandleState(uint16_t handle, FileState* state);
uint16_t NamedState(const char* name, FileState* state);
uint16_t NamedSizeAndStamp(const char* name, uint64_t* size, uint32_t* stamp);
uint16_t Move(const char* from, const char* to);
uint16_t Publish(const char* from, const char* to);
uint16_t PrivateName(const char* beside, char* name, size_t capacity);
uint16_t Identify(const char* name, FileId* id);
uint8_t CurrentDrive();
uint16_t CurrentDirectory(uint8_t drive, char* text, size_t capacity);
uint16_t WorkingDirectory(char* text, size_t capacity);
uint16_t RealDirectory(const char* hostPath, char* resolved, size_t capacity, int* hostError);
TimeOfDay LocalTime();
uintptr_t StackLowBound();
void ShowFatal(const char* message, size_t length);
[[noreturn]] void Terminate(int exitCode);

// The DOS code of a Win32 error (GetLastError). Most are the same number;
// see error_map.cpp for the rest.
uint16_t DosCodeFromError(DWORD error);
// The same for a failed read (writing false) or write (writing true): a
// device's I/O error is a read fault (30) or a write fault (29).
uint16_t DosCodeFromTransferError(DWORD error, bool writing);
// The DOS code of the calling thread's last error.
inline uint16_t LastDosCode() { return DosCodeFromError(GetLastError()); }

// Text between the caller's character set (the ANSI code page) and UTF-16.
// Widen fails on bytes that the code page does not define.
bool Widen(std::string_view ansi, std::wstring& wide);
std::string Narrow(std::wstring_view wide);
std::string ToUtf8(std::wstring_view wide);

// What a DOS name comes to on this host. The library normalises the name
// itself (drive, the drive's current directory, "." and "..", separators,
// a final dot or space on a component, as Win32 would), and the entries
// hand the system the result in its \\?\ form, so that neither the length
// of MAX_PATH nor the system's own parsing stands between a name and its
// file.
struct NativeName {
    uint16_t code = 0;     // 0, or why the name stands for no file
    char letter = 0;       // the drive, 'A'..'Z'
    bool device = false;   // the last component names a device (NUL, CON, COM1...)
    std::wstring path;     // \\?\X:\DIR\NAME
};
// A name, its text only: RC_PATHNOTFOUND for a NUL inside, a network name,
// a drive that is not there or a name that the code page cannot carry;
// RC_FILENOTFOUND for the empty name.
NativeName NativeNameOf(std::string_view dosName);
// The same for an entry that works on a file: a device name gives
// RC_ACCESSDENIED, as every other file that is not a regular file does.
uint16_t FileNameOf(const char* dosName, NativeName& name);

// Whether drive letter ('A'..'Z') is there, and its current directory as
// Win32 keeps it per drive (X:\DIR, or X:\ at its root), in UTF-16.
bool DriveExists(char letter);
std::wstring DriveCurrentDirectory(char letter);
// The current drive: that of the working directory, C when it has none (a
// network working directory).
char CurrentDriveLetter();

// The handle table. The DOS handles 0..2 are the process's standard
// handles; files the host opens get handles from kFirstFileHandle up.
// AddHandle closes the Win32 handle when no DOS handle is left.
uint16_t AddHandle(HANDLE file, uint16_t* handle);
// The Win32 handle behind a DOS handle, or INVALID_HANDLE_VALUE.
HANDLE HandleOf(uint16_t handle);
// Takes a file handle out of the table (INVALID_HANDLE_VALUE when it was not
// there); the caller closes it.
HANDLE RemoveHandle(uint16_t handle);

// Opens the named file or directory to read its attributes and identity
// only, sharing everything; INVALID_HANDLE_VALUE and the thread's error on
// failure.
HANDLE OpenForStatus(const std::wstring& path);

// File times: 100 ns steps since 1601-01-01 UTC.
int64_t FileTimeTicks(const FILETIME& time);
FILETIME TicksToFileTime(int64_t ticks);
// Whole seconds since 1970 (rounded down), and back.
int64_t TicksToUnixSeconds(int64_t ticks);
int64_t UnixSecondsToTicks(int64_t seconds);

}  // namespace kestravo::host::win32
