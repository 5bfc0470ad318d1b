// SPDX-License-Identifier: MIT
// A file's status (struct stat) in the forms the host's tables hand out:
// its size, its identity, its state and what the name lookup needs of it.
// The one place where the POSIX host reads the fields of a struct stat for
// its callers.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "host/host.h"
#include "host/posix/system_calls.h"

namespace kestravo::host::posix {

// The size in bytes; a negative st_size, which no regular file has, as 0.
inline uint64_t SizeOf(const struct stat& st) { return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0; }

inline FileId IdOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

inline FileState StateOf(const struct stat& st) {
    const FileId id = IdOf(st);
    return {id.device,
            id.inode,
            SizeOf(st),
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
            int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

inline EntryStatus EntryStatusOf(const struct stat& st) {
    const FileId id = IdOf(st);
    return {id.device,
            id.inode,
            SizeOf(st),
            static_cast<uint32_t>(st.st_mode),
            static_cast<uint32_t>(st.st_uid),
            static_cast<uint32_t>(st.st_gid),
            int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace kestravo::host::posix
