// SPDX-License-Identifier: MIT
// The case-insensitive lookup of one name in one host directory, and the
// per-process index of directories' names that makes it cost the same in a
// directory of ten entries and in one of a million.
//
// A name whose exact spelling is missing must still be looked for without
// regard to the case of the letters a..z, which on a case-sensitive file
// system means reading the directory. The index reads each directory once:
// it keeps the directory's names folded by case, keyed by the directory's
// device and inode, and keeps them exact with inotify. Before every answer
// it reads the notification queue, and since the kernel queues an event in
// the very system call that changes a directory, every change completed
// before the lookup began (by this process or another, through any name of
// the directory) is applied before the answer. Directories it cannot watch,
// or whose changes the kernel does not report (network and FUSE file
// systems), are read on every lookup, or probed spelling by spelling when
// that is cheaper. docs/host.md describes the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/common/ascii.h"
#include "host/host.h"
#include "host/posix/system_calls.h"

namespace kestravo::host {

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowCase(a[i]) != LowCase(b[i])) return false;
    }
    return true;
}

enum class Lookup : uint8_t { Found, Missing, NoDirectory, NoDescriptor };

// Looks for name in the host directory `directory` without regard to the case
// of a..z, for a caller that has just found the exact spelling missing. Of
// several matches the first in byte order wins, so the choice never depends
// on the order in which the directory lists its entries; match receives it.
// A directory that cannot be read has no match (Missing); one that does not
// exist, or is no directory, is NoDirectory; without a descriptor to read it
// with, nothing can be told (NoDescriptor). `status` is the directory's
// status when the caller has just read it (it saves a system call), or null.
// Safe to call from any thread.
Lookup FindIgnoringCase(const std::string& directory, const EntryStatus* status, std::string_view name,
                        std::string& match);

// What the index knows of a name whose exact spelling has not been tried.
enum class Known : uint8_t { Unknown, Missing, Found };

// For a caller about to try the exact spelling of name in the host directory
// `directory` (a stat, an open): whether the index already knows the
// outcome, so that the try can be saved. Only a directory it keeps under
// that path whose names the kernel compares byte for byte (no casefold or
// encryption attribute, a file system that does not fold names), that every
// process may search (so a stat of a name it does not list can only fail
// with ENOENT), and that does not list the exact spelling: Missing, or Found
// with the first case variant in byte order in match. Unknown otherwise: the
// caller tries the exact spelling as usual. Costs the stat of the directory
// (which confirms it is the one kept) and the check of the notification
// queue. Safe to call from any thread.
Known FindWithoutTrying(std::string_view directory, std::string_view name, std::string& match);

// The number of times the calling thread has read a whole directory.
uint64_t DirectoryScans();

namespace name_index {

// The bounds of the index. A directory with more names than `entries` is
// never kept; when the kept directories exceed either bound, the least
// recently used ones are dropped.
struct Limits {
    size_t directories;  // directories kept (one inotify watch each)
    size_t entries;      // names kept in all directories together
    // For tests: the number of watches after which adding one acts as if the
    // kernel's watch limit were reached. The kernel's own limit acts the same.
    size_t watches;
};
Limits DefaultLimits();
void SetLimits(const Limits& limits);

// For tests: with the index off, every lookup reads the directory (or
// probes), as it would without inotify. Switching drops all that is kept.
void SetEnabled(bool enabled);

// Drops every kept directory and the notification descriptor.
void Clear();

// For tests: replaces the test for a directory whose names the kernel folds
// itself (the casefold attribute); fd is the open directory.
void SetKernelFoldsTest(bool (*folds)(int fd));

struct Counters {
    uint64_t builds = 0;         // directories read into the index
    uint64_t indexAnswers = 0;   // lookups answered from the index
    uint64_t untriedAnswers = 0; // of them, answered without trying the exact spelling
    uint64_t settledAnswers = 0; // of those, answered without asking the queue
    uint64_t probeAnswers = 0;   // lookups answered by probing each spelling
    uint64_t kernelAnswers = 0;  // lookups in directories the kernel folds
    uint64_t overflows = 0;      // notification queue overflows seen
    uint64_t watchRefusals = 0;  // watches refused (the watch limit)
    size_t directories = 0;      // directories kept now
    size_t entries = 0;          // names kept now
};
Counters ReadCounters();

// The descriptor of the notification queue, or -1. The handle-taking host
// entries refuse it, so that no DOS handle can reach it.
int Descriptor();

}  // namespace name_index

}  // namespace kestravo::host
