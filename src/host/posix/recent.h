// SPDX-License-Identifier: MIT
// The stat memo, in five lines: the POSIX table counts each call of an entry
// that touches a file (Counted in host/posix/table.cpp); what the entry
// learns of a file (a status, an attribute look) is kept with that number;
// only the very next counted call of the thread, in the same operation, may
// use it instead of asking again; an entry that changes nothing may Carry it on.
//
// Why: the library's operations often ask twice in a row (the open checks a
// file's status, then the size and the stamp are read; the attributes are
// read, then set), and the second system call would only repeat the first.
// No other host call that touches a file, and no other operation
// (host/operation_scope.h: the start and the end of a scope count as calls),
// ever comes between the system call that learnt a fact and its use.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kestravo::host::posix {

// Numbers the current host call of the calling thread: the table calls it
// before every entry that touches a file, the host scope at its start and
// its end. An entry never calls it itself.
void CountCall();
// Whether a fact learnt by the call numbered `call` may be used now.
bool JustBefore(uint64_t call);
// The number of the current call.
uint64_t CurrentCall();

// The status of an open descriptor, learnt by the current call by an entry
// that changed nothing about the file (an open, the size, the stamp read or
// left as it was).
void RememberHandleStatus(int fd, const struct stat& st);
// The status learnt by the call just before for this descriptor, or null.
const struct stat* RecentHandleStatus(int fd);
// The descriptor's status: the one the call just before learnt, else a
// fresh fstat. 0, or the errno of the fstat.
int HandleStatus(int fd, struct stat& st);

// Called by an entry that changes nothing about any file and learns nothing
// about descriptors (an attribute read by name): the status learnt by the
// call just before for a descriptor stands for the call after it as well.
// So GETFILEINFO's size and stamp, read after its attribute read, use the
// status its open learnt.
void CarryHandleStatus();

// The status of a named file (by its host path), learnt by the current call:
// its stat, or the fstat of the descriptor just opened on it (fd, else -1).
void RememberNamedStatus(const std::string& path, const struct stat& st, int fd = -1);
// The status learnt by the call just before for this host path, or null.
const struct stat* RecentNamedStatus(const std::string& path);
// Called by an entry that changes nothing about any file and used the named
// status of the call just before: it stands for the call after as well.
void CarryNamedStatus();
// Called by the close of a descriptor open for reading only: a status learnt
// through it by the call just before stands for the call after the close as
// well, since closing a read-only descriptor changes nothing about the file.
// So the probe of a name and the look that follows it (FileExist, then the
// attributes or the open) stat the file once.
void CarryAcrossClose(int fd);

}  // namespace kestravo::host::posix
