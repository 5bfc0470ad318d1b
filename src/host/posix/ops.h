// SPDX-License-Identifier: MIT
// The POSIX implementation of the host table's entries and of the host's own
// system-call table: the functions that DefaultTable() and DefaultSystem()
// put into them. Declared here for table.cpp and for the
// tests that check a mapping directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/posix/system_calls.h"

namespace kestravo::host::posix {

uint16_t OpenExisting(const char* name, uint16_t* handle);
uint16_t OpenForReading(const char* name, uint16_t* handle);
uint16_t OpenToChange(const char* name, uint16_t* handle);
uint16_t CreateTruncate(const char* name, uint16_t* handle);
uint16_t CreateNew(const char* name, uint16_t* handle);
uint16_t Read(uint16_t handle, void* buffer, size_t count, size_t* done);
uint16_t Write(uint16_t handle, const void* buffer, size_t count, size_t* done);
uint16_t CopyData(uint16_t from, uint16_t to, CopyOutcome* outcome);
void AdviseSequential(uint16_t handle);
uint16_t Seek(uint16_t handle, int64_t offset, Whence whence, uint32_t* position);
uint16_t FileSize(uint16_t handle, uint64_t* size);
uint16_t Close(uint16_t handle);
uint16_t KeepHandle(uint16_t handle, uint16_t* kept);
uint16_t Delete(const char* name);
uint16_t EraseIfUnchanged(const char* name, const FileState* expected);
uint16_t GetAttributes(const char* name, uint16_t* attr);
uint16_t SetAttributes(const char* name, uint16_t attr);
uint16_t SetHandleAttributes(uint16_t handle, uint16_t attr);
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
int PathStatus(const char* path, EntryStatus* status);
int StatusAt(int directory, const char* name, EntryStatus* status);
int OpenDirectory(const char* path, int* fd);
int DirectoryStatus(int fd, EntryStatus* status, uint64_t* fileSystem);
int DirectoryFlags(int fd, uint32_t* flags);
int SearchableByAll(int fd, bool* all);
int ReadDirectory(int fd, void* buffer, size_t capacity, size_t* got);
void CloseDescriptor(int fd);
int NotifyOpen(int* queue);
int NotifyWatch(int queue, const char* path, uint32_t mask, int* watch);
int NotifyUnwatch(int queue, int watch);
int NotifyPending(int queue, bool checkMark, int* bytes);
int NotifyRead(int queue, void* buffer, size_t capacity, size_t* got);
int CoarseClock(int64_t* now);
uint8_t CurrentDrive();
uint16_t CurrentDirectory(uint8_t drive, char* text, size_t capacity);
uint16_t WorkingDirectory(char* text, size_t capacity);
uint16_t RealDirectory(const char* hostPath, char* resolved, size_t capacity, int* hostError);
TimeOfDay LocalTime();
uintptr_t StackLowBound();
void ShowFatal(const char* message, size_t length);
[[noreturn]] void Terminate(int exitCode);

// The DOS code of an errno value from a read (writing false) or a write
// (writing true): an I/O error is a read fault (30) or a write fault (29);
// everything else maps as DosCodeFromErrno does.
uint16_t DosCodeFromTransferErrno(int error, bool writing);

// Whether a handle is a descriptor the host layer keeps for itself (the name
// index's notification queue). The entries that take a handle refuse it as
// a handle that is not open, so that no caller's record reaches it.
bool IsPrivateDescriptor(uint16_t handle);

}  // namespace kestravo::host::posix
