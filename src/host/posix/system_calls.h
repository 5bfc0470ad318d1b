// SPDX-License-Identifier: MIT
// The POSIX host's own table: the system calls of the name lookup
// (host/posix/resolve.h, host/posix/name_index.h), on host paths and
// descriptors. It is private to this host; the rest of the library sees
// only the DOS-level table of host/host.h. Tests swap single entries, as
// they do in that table, and ResetTable() puts both back.
//
// Each entry returns 0 or the errno value of the failure, since the lookup
// tells a missing name (ENOENT) from one it may not see (EACCES) or cannot
// name (ENAMETOOLONG).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestravo::host {

// What the name lookup needs of a file's status (the fields of stat(2)).
struct EntryStatus {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    uint32_t mode;  // file type and permission bits, as st_mode
    uint32_t uid;
    uint32_t gid;
    int64_t changed;  // the status change time (st_ctim) in nanoseconds
};

struct SystemCalls {
    // The status of a path, symbolic links followed (stat).
    int (*PathStatus)(const char* path, EntryStatus* status);
    // The status of an entry of an open directory, a symbolic link itself
    // (fstatat without following).
    int (*StatusAt)(int directory, const char* name, EntryStatus* status);
    // Opens a directory to read its entries (close-on-exec).
    int (*OpenDirectory)(const char* path, int* fd);
    // The status of an open directory and the type of its file system (the
    // f_type of statfs).
    int (*DirectoryStatus)(int fd, EntryStatus* status, uint64_t* fileSystem);
    // The inode flags of an open directory (FS_IOC_GETFLAGS: casefold,
    // encryption).
    int (*DirectoryFlags)(int fd, uint32_t* flags);
    // Whether every process may search the open directory: all three search
    // bits set, no access ACL, and the host lets this process search it (a
    // security module included).
    int (*SearchableByAll)(int fd, bool* all);
    // Reads the next entries of an open directory into buffer, laid out as
    // the kernel's linux_dirent64 records; *got is 0 at the end.
    int (*ReadDirectory)(int fd, void* buffer, size_t capacity, size_t* got);
    // Closes a descriptor the lookup opened.
    void (*CloseDescriptor)(int fd);
    // Opens a notification queue (inotify, non-blocking, close-on-exec) at a
    // descriptor above the standard handles.
    int (*NotifyOpen)(int* queue);
    // Adds a watch with the inotify event mask on the directory at path.
    int (*NotifyWatch)(int queue, const char* path, uint32_t mask, int* watch);
    int (*NotifyUnwatch)(int queue, int watch);
    // The bytes of events waiting in the queue. With checkMark, EBADF when
    // the descriptor is no longer the queue NotifyOpen made (a caller closed
    // it by mistake and the number went to a file of its own, which must
    // never be read); without, only the count (FIONREAD), which any
    // descriptor may answer. bytes null: the mark alone.
    int (*NotifyPending)(int queue, bool checkMark, int* bytes);
    // Reads waiting events (EAGAIN when there are none).
    int (*NotifyRead)(int queue, void* buffer, size_t capacity, size_t* got);
    // The real-time clock at the resolution the kernel stamps status
    // changes with (CLOCK_REALTIME_COARSE), in nanoseconds since 1970.
    int (*CoarseClock)(int64_t* now);
};

// The system-call table in force, and its defaults.
SystemCalls& System();
const SystemCalls& DefaultSystem();

}  // namespace kestravo::host
