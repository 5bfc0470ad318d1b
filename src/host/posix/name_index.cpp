// SPDX-License-Identifier: MIT
#include "host/posix/name_index.h"

#include <dirent.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/operation_scope.h"
#include "host/posix/descriptor.h"
#include "host/posix/system_calls.h"
#include "host/host.h"

namespace kestravo::host {

namespace {

thread_local uint64_t t_scans = 0;

// The queue's descriptor, readable without the index's lock (the host
// entries that take a handle check it on every call).
std::atomic<int> g_descriptor{-1};

// ---- the names of one directory ---------------------------------------------

// A..Z folded to a..z in each of the eight bytes of w at once: the bytes
// below 0x80 that are at least 'A' and at most 'Z' get 0x20 added.
inline uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low = w & ~kHigh;
    const uint64_t atLeastA = low + kOnes * (0x80 - 'A');
    const uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
    const uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
    return w | (upper >> 2);
}

struct FoldHash {
    using is_transparent = void;
    // Eight folded bytes at a time, every lookup hashes its name once.
    size_t operator()(std::string_view s) const {
        constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
        uint64_t h = s.size() * kMultiplier;
        const char* at = s.data();
        size_t left = s.size();
        for (; left >= 8; at += 8, left -= 8) {
            uint64_t w;
            std::memcpy(&w, at, sizeof w);
            h = (h ^ FoldWord(w)) * kMultiplier;
            h ^= h >> 29;
        }
        if (left > 0) {
            uint64_t w = 0;
            for (size_t i = 0; i < left; ++i) w |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
            h = (h ^ FoldWord(w)) * kMultiplier;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};

struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameIgnoringCase(a, b); }
};

// Every spelling of a directory, grouped by its folded form.
using Names = std::unordered_multiset<std::string, FoldHash, FoldEqual>;

// The first spelling in byte order that folds to name, or null.
const std::string* FirstMatch(const Names& names, std::string_view name) {
    auto [from, to] = names.equal_range(name);
    const std::string* best = nullptr;
    for (auto it = from; it != to; ++it) {
        if (best == nullptr || *it < *best) best = &*it;
    }
    return best;
}

bool Contains(const Names& names, std::string_view name) {
    auto [from, to] = names.equal_range(name);
    for (auto it = from; it != to; ++it) {
        if (*it == name) return true;
    }
    return false;
}

bool Remove(Names& names, std::string_view name) {
    auto [from, to] = names.equal_range(name);
    for (auto it = from; it != to; ++it) {
        if (*it == name) {
            names.erase(it);
            return true;
        }
    }
    return false;
}

struct DirKey {
    uint64_t device;
    uint64_t inode;
    bool operator==(const DirKey&) const = default;
};

struct DirKeyHash {
    size_t operator()(const DirKey& k) const {
        return std::hash<uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
    }
};

DirKey KeyOf(const EntryStatus& st) { return {st.device, st.inode}; }

struct Directory {
    DirKey key;
    int watch = -1;
    // The kernel folds names in this directory: no names are kept, a name
    // whose exact spelling is missing is missing.
    bool kernelFolds = false;
    Names names;
    // The path it was last looked up by: a lookup that has not tried the
    // exact spelling finds the directory by it before any system call.
    std::string path;
    // Whether the kept names alone tell that a name is missing, without a
    // stat of it: the kernel compares this directory's names byte for byte
    // and every process may search it, so a stat of a name it does not
    // list fails with ENOENT and nothing else. The status (mode, owner)
    // that was told from, which a lookup compares with the directory's now.
    bool tellsMissing = false;
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    // The directory's status change time at the last lookup whose check of
    // the queue confirmed its mark, or -1 (see FindWithoutTrying).
    int64_t markedChange = -1;
    // The status change time at which nothing of the directory was left in
    // the queue, or -1: while its status change time is this one, a lookup
    // need not ask the queue (see Settle).
    int64_t settledChange = -1;
};

// Hash and equality for looking paths up by string_view.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct PathEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// ---- which file systems report every change --------------------------------

// Local file systems, on which every change to a directory, whoever makes
// it, passes through this kernel and so reaches inotify. Network, cluster
// and FUSE file systems (and anything not listed) can change behind the
// kernel's back and are never indexed.
bool ReportsAllChanges(uint64_t fileSystem) {
    switch (fileSystem) {
        case EXT4_SUPER_MAGIC:       // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:  // changes through the overlay itself
        case 0xca451a4eu:            // bcachefs
        case 0x2fc12fc1u:            // zfs
        case 0x3153464au:            // jfs
        case REISERFS_SUPER_MAGIC:
        case NILFS_SUPER_MAGIC:
        case MSDOS_SUPER_MAGIC:      // vfat, msdos
        case EXFAT_SUPER_MAGIC:
        case 0x7366746eu:            // ntfs3
            return true;
        default:
            return false;
    }
}

// File systems whose directories compare names byte for byte, apart from a
// directory with the casefold or encryption attribute (checked on its own):
// there a name the directory does not list cannot be found by a stat.
// File systems that fold or translate names (vfat, exfat, ntfs3, jfs, zfs
// with a case-insensitive dataset, xfs made with ascii-ci on older kernels,
// whose folding of Latin-1 letters ours does not match) and overlayfs,
// whose lower layers may be any of them, are left out.
bool ComparesBytes(uint64_t fileSystem) {
    switch (fileSystem) {
        case EXT4_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

bool KernelFoldsByAttribute(int fd) {
    uint32_t flags = 0;
    return System().DirectoryFlags(fd, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

// ---- the index ----------------------------------------------------------------

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// The lookups that probe or read a directory before the next one keeps it,
// each exported operation's counted once.
constexpr uint8_t kLookupsBeforeKeeping = 2;

// Directories whose names are too many to keep, remembered so that they are
// not read into the index again and again (they are probed or read instead).
constexpr size_t kMaxRemembered = 64;

struct Index {
    std::mutex mutex;
    bool enabled = true;
    name_index::Limits limits = name_index::DefaultLimits();
    bool (*kernelFolds)(int fd) = KernelFoldsByAttribute;
    int fd = -1;
    // Set in a forked child: what is kept belongs to the parent's queue.
    bool inherited = false;
    std::list<Directory> lru;  // most recently used first
    std::unordered_map<DirKey, std::list<Directory>::iterator, DirKeyHash> byKey;
    std::unordered_map<int, std::list<Directory>::iterator> byWatch;
    std::unordered_map<std::string, std::list<Directory>::iterator, PathHash, PathEqual> byPath;
    std::unordered_set<DirKey, DirKeyHash> tooBig;
    // How often each directory not kept has been probed or read. Keeping a
    // directory costs a full read of it and an inotify watch, which pays
    // only for a process that looks in it again and again: the lookup after
    // kLookupsBeforeKeeping of them reads it into the index, so a process
    // that looks in a directory once or twice pays a probe or a read each
    // time and never a watch. The lookups of one exported operation count
    // as one: an operation looks up a few names (a move: the destination,
    // its private copy, the published name), and a process that makes one
    // or two operations (the tool) would pay the watch, and the closing of
    // the queue at its exit (milliseconds), for nothing.
    struct Seen {
        uint8_t lookups = 0;
        // The operation of the last lookup counted, and its thread.
        uint64_t operation = 0;
        const void* thread = nullptr;
    };
    std::unordered_map<DirKey, Seen, DirKeyHash> seen;
    size_t entries = 0;
    // Events applied so far, so that a lookup can tell that nothing changed.
    uint64_t applied = 0;
    name_index::Counters counters;
    alignas(struct inotify_event) char events[64 * 1024];
    // Directory entries as the kernel hands them out (linux_dirent64).
    alignas(8) char listing[32 * 1024];
};

void ForkPrepare();
void ForkParent();
void ForkChild();

Index& TheIndex() {
    // Never destroyed: a lookup may run while the process exits.
    static Index* index = [] {
        auto* made = new Index;
        pthread_atfork(ForkPrepare, ForkParent, ForkChild);
        return made;
    }();
    return *index;
}

// The index is locked across fork, so a child never sees it half changed.
void ForkPrepare() { TheIndex().mutex.lock(); }
void ForkParent() { TheIndex().mutex.unlock(); }
void ForkChild() {
    Index& x = TheIndex();
    // The queue is shared with the parent: a read here would take the
    // parent's events. The child starts afresh with a queue of its own.
    if (x.fd >= 0) System().CloseDescriptor(x.fd);
    x.fd = -1;
    g_descriptor.store(-1, std::memory_order_relaxed);
    x.inherited = true;
    x.mutex.unlock();
}

void Drop(Index& x, std::list<Directory>::iterator it, bool removeWatch) {
    if (removeWatch && x.fd >= 0 && it->watch >= 0) (void)System().NotifyUnwatch(x.fd, it->watch);
    x.entries -= it->names.size();
    if (!it->path.empty()) {
        if (auto at = x.byPath.find(it->path); at != x.byPath.end() && at->second == it) x.byPath.erase(at);
    }
    x.byWatch.erase(it->watch);
    x.byKey.erase(it->key);
    x.lru.erase(it);
}

// Forgets everything. ownDescriptor: the descriptor is still the index's to
// close (not after a fork, nor when it was found closed and reused).
void Reset(Index& x, bool ownDescriptor) {
    if (ownDescriptor && x.fd >= 0) System().CloseDescriptor(x.fd);
    x.fd = -1;
    g_descriptor.store(-1, std::memory_order_relaxed);
    x.lru.clear();
    x.byKey.clear();
    x.byWatch.clear();
    x.byPath.clear();
    x.tooBig.clear();
    x.seen.clear();
    x.entries = 0;
}

// Records that the kept directory it was just found at path.
void Rebind(Index& x, std::list<Directory>::iterator it, std::string_view path) {
    if (it->path == path) return;
    if (!it->path.empty()) {
        if (auto at = x.byPath.find(it->path); at != x.byPath.end() && at->second == it) x.byPath.erase(at);
    }
    auto [at, added] = x.byPath.try_emplace(std::string(path), it);
    if (!added) {
        if (at->second != it) at->second->path.clear();
        at->second = it;
    }
    it->path.assign(path);
}

void Evict(Index& x) {
    while (x.lru.size() > 1 && (x.lru.size() > x.limits.directories || x.entries > x.limits.entries)) {
        Drop(x, std::prev(x.lru.end()), true);
    }
}

void Apply(Index& x, const struct inotify_event& event) {
    ++x.applied;
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing kept can be trusted.
        ++x.counters.overflows;
        Reset(x, true);
        return;
    }
    auto found = x.byWatch.find(event.wd);
    if (found == x.byWatch.end()) return;  // a watch already dropped
    auto it = found->second;
    it->settledChange = -1;
    const bool self = event.len == 0;
    if (event.mask & (IN_IGNORED | IN_UNMOUNT)) {
        Drop(x, it, false);
        return;
    }
    // The directory itself was removed, moved or had its permissions
    // changed (which decides whether a fresh read would succeed); and in a
    // directory the kernel folds, any change may come from its attribute
    // having been cleared: read it afresh at the next lookup.
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || (self && (event.mask & IN_ATTRIB)) ||
        (it->kernelFolds && !self)) {
        Drop(x, it, true);
        return;
    }
    if (self) return;
    std::string_view name(event.name, strnlen(event.name, event.len));
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (!Contains(it->names, name)) {
            it->names.emplace(name);
            ++x.entries;
            if (it->names.size() > x.limits.entries) {
                if (x.tooBig.size() >= kMaxRemembered) x.tooBig.clear();
                x.tooBig.insert(it->key);
                Drop(x, it, true);
                return;
            }
            Evict(x);
        }
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        if (Remove(it->names, name)) --x.entries;
    }
}

// Applies every queued event. Events are queued by the system call that
// changes the directory, so after this the index reflects every change that
// completed before it began. checkMark: confirm that the descriptor still is
// the queue even when nothing is waiting; without it, only before a read.
void Drain(Index& x, bool checkMark = true) {
    if (x.fd < 0) return;
    // A descriptor that is no longer the queue the index made (a caller
    // closed it by mistake and the number went to another file) is never
    // read from: everything kept starts afresh.
    int pending = 0;
    if (System().NotifyPending(x.fd, checkMark, &pending) != 0 ||
        (!checkMark && pending > 0 && System().NotifyPending(x.fd, true, nullptr) != 0)) {
        Reset(x, false);
        return;
    }
    // What was queued when the lookup began is all it must see; events
    // queued since belong to changes that raced with it.
    // A rename queues the name's removal and its new name one after the
    // other, not at once: when the removal is the last event read, its
    // pair is waited for a moment, so that a file renamed within a kept
    // directory (between two spellings in case, say) never looks missing.
    // When the pair has not come by then (the file left for a directory
    // the index does not watch, or the renaming process was held up
    // between its two events on a busy machine), the directory is dropped
    // and read afresh at its next lookup: the rename itself is complete
    // before its first event is queued, so that read sees the new name.
    constexpr int kPairPolls = 8;
    bool lastRemovedByMove = false;
    int lastRemovedFrom = -1;  // the watch of that removal
    for (int polls = 0;;) {
        while (pending > 0) {
            size_t n = 0;
            if (int error = System().NotifyRead(x.fd, x.events, sizeof x.events, &n); error != 0) {
                if (error == EAGAIN) break;  // the queue is empty
                // Events that cannot be read are changes that cannot be
                // applied: nothing kept can be trusted. A descriptor that is
                // not the queue (EBADF) is not the index's to close.
                Reset(x, error != EBADF);
                return;
            }
            if (n == 0) break;
            pending -= static_cast<int>(n);
            for (size_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(x.events + at);
                at += sizeof(struct inotify_event) + event->len;
                Apply(x, *event);
                if (x.fd < 0) return;  // the queue overflowed and was dropped
                lastRemovedByMove = (event->mask & IN_MOVED_FROM) != 0;
                lastRemovedFrom = event->wd;
            }
        }
        if (!lastRemovedByMove) return;
        if (polls++ == kPairPolls) {
            if (auto at = x.byWatch.find(lastRemovedFrom); at != x.byWatch.end()) Drop(x, at->second, true);
            return;
        }
        if (System().NotifyPending(x.fd, true, &pending) != 0) {
            Reset(x, false);
            return;
        }
    }
}

bool OpenQueue(Index& x) {
    if (x.fd >= 0) return true;
    int fd = -1;
    if (System().NotifyOpen(&fd) != 0) return false;
    x.fd = fd;
    g_descriptor.store(fd, std::memory_order_relaxed);
    return true;
}

// Adds a watch on the open directory fd; -1 when it cannot be watched.
int AddWatch(Index& x, int fd) {
    if (!OpenQueue(x)) return -1;
    // Through the descriptor, so that the watch is on the very directory
    // that is read, whatever its path names meanwhile.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int watch = -1;
        int error = x.byWatch.size() >= x.limits.watches ? ENOSPC : System().NotifyWatch(x.fd, path, kWatchMask, &watch);
        if (error == 0) return watch;
        if (error != ENOSPC) return -1;
        ++x.counters.watchRefusals;
        // The watch limit: give up the least recently used directory's
        // watch and try once more.
        if (x.lru.empty()) return -1;
        Drop(x, std::prev(x.lru.end()), true);
    }
    return -1;
}

// Reads the open directory held by fd (and closes it): the first match of
// name in byte order into match; every name into `into` when given, unless
// there are more than `cap` (then *overflowed is set and into is left
// incomplete).
// *failed is set when the read stopped at an error, so that what it saw is
// not kept as the whole directory.
Lookup ScanDirectory(Index& x, ScopedDescriptor& fd, std::string_view name, std::string& match, Names* into,
                     size_t cap, bool* overflowed, bool* failed) {
    ++t_scans;
    bool found = false;
    const SystemCalls& ops = System();
    for (;;) {
        size_t got = 0;
        if (ops.ReadDirectory(fd.get(), x.listing, sizeof x.listing, &got) != 0) {
            if (failed != nullptr) *failed = true;
            break;
        }
        if (got == 0) break;
        for (size_t at = 0; at + offsetof(struct dirent64, d_name) < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(x.listing + at);
            if (entry->d_reclen == 0) break;
            at += entry->d_reclen;
            std::string_view spelling(entry->d_name);
            if (into != nullptr) {
                if (into->size() >= cap) {
                    *overflowed = true;
                    into = nullptr;
                } else {
                    into->emplace(spelling);
                }
            }
            if (!SameIgnoringCase(name, spelling)) continue;
            if (!found || spelling < std::string_view(match)) {
                match.assign(spelling);
                found = true;
            }
        }
    }
    fd.Close();
    return found ? Lookup::Found : Lookup::Missing;
}

// Probing every a..z case spelling of name finds the same matches as reading
// the directory, at a cost that does not grow with it: worth it when the
// spellings are far fewer than the entries. A stat of a spelling the kernel
// has not looked up before costs as much as reading 20 to 60 entries (ext4:
// 8 to 40 us against 0.4 to 0.7 us an entry), and a new name's spellings are
// new. The directory's size in bytes is a rough count of its entries (ext4
// and xfs use 16 to 40 bytes an entry, tmpfs 20). Returns false when probing
// cannot tell (permissions, say).
constexpr int kMaxProbeLetters = 10;
constexpr uint64_t kProbeCostInEntries = 32;

bool ProbeIsCheaper(std::string_view name, const EntryStatus& st) {
    int letters = 0;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
    }
    if (letters > kMaxProbeLetters) return false;
    const uint64_t spellings = uint64_t{1} << letters;
    const uint64_t entries = st.size / 32;
    return spellings * kProbeCostInEntries < entries;
}

bool Probe(int fd, std::string_view name, std::string& match, Lookup& result) {
    std::vector<size_t> letters;
    std::string spelling(name);
    for (size_t i = 0; i < spelling.size(); ++i) {
        spelling[i] = LowCase(spelling[i]);
        if (spelling[i] >= 'a' && spelling[i] <= 'z') letters.push_back(i);
    }
    bool found = false;
    const SystemCalls& ops = System();
    const uint64_t count = uint64_t{1} << letters.size();
    for (uint64_t bits = 0; bits < count; ++bits) {
        for (size_t k = 0; k < letters.size(); ++k) {
            char lower = LowCase(spelling[letters[k]]);
            spelling[letters[k]] = (bits >> k) & 1 ? UpCase(lower) : lower;
        }
        EntryStatus st;
        if (int error = ops.StatusAt(fd, spelling.c_str(), &st); error != 0) {
            if (error == ENOENT) continue;
            return false;
        }
        if (!found || spelling < match) {
            match = spelling;
            found = true;
        }
    }
    result = found ? Lookup::Found : Lookup::Missing;
    return true;
}

// Whether a name the directory does not list is surely missing to a stat of
// it (see Directory::tellsMissing). Asked once the watch is in place, so
// that any later change of the directory's permissions, owner or ACL
// (IN_ATTRIB) drops what was told.
bool TellsMissing(const SystemCalls& ops, int fd, uint64_t fileSystem) {
    if (!ComparesBytes(fileSystem)) return false;
    uint32_t flags = 0;
    int error = ops.DirectoryFlags(fd, &flags);
    // A file system without inode flags has neither attribute.
    if (error != 0 && error != ENOTTY && error != ENOTSUP && error != EOPNOTSUPP) return false;
    if (error == 0 && (flags & (FS_CASEFOLD_FL | FS_ENCRYPT_FL)) != 0) return false;
    bool all = false;
    return ops.SearchableByAll(fd, &all) == 0 && all;
}

// The spellings of name a kept directory lists: whether the exact one is
// among them, and the first in byte order of those that fold alike.
struct Spellings {
    bool exact = false;
    const std::string* first = nullptr;
};

Spellings SpellingsOf(const Names& names, std::string_view name) {
    Spellings found;
    auto [from, to] = names.equal_range(name);
    for (auto it = from; it != to; ++it) {
        if (*it == name) found.exact = true;
        if (found.first == nullptr || *it < *found.first) found.first = &*it;
    }
    return found;
}

// A lookup in a directory that is not kept: read it into the index when it
// can be watched, else probe or read it.
Lookup Build(Index& x, const std::string& directory, std::string_view name, std::string& match) {
    const SystemCalls& ops = System();
    int fd = -1;
    if (int error = ops.OpenDirectory(directory.c_str(), &fd); error != 0) {
        if (error == EMFILE || error == ENFILE) return Lookup::NoDescriptor;
        return error == ENOENT || error == ENOTDIR ? Lookup::NoDirectory : Lookup::Missing;
    }
    // Closed however the lookup ends, also by a failed allocation (the
    // index's records, the names read) while the directory is open.
    ScopedDescriptor guard(fd, ops.CloseDescriptor);
    EntryStatus st;
    uint64_t fileSystem = 0;
    if (ops.DirectoryStatus(fd, &st, &fileSystem) != 0) {
        guard.Close();
        return Lookup::Missing;
    }
    const DirKey key = KeyOf(st);
    const bool local = ReportsAllChanges(fileSystem);
    const bool kernelFolds = local && x.kernelFolds(fd);
    bool keep = x.enabled && local && !x.tooBig.contains(key) && kernelFolds;
    if (x.enabled && local && !keep) {
        auto at = x.seen.find(key);
        if (at == x.seen.end()) {
            if (x.seen.size() >= 4 * kMaxRemembered) x.seen.clear();
            at = x.seen.try_emplace(key).first;
        }
        Index::Seen& seen = at->second;
        const uint64_t operation = CurrentOperation();
        const void* const thread = &t_scans;  // an address of the calling thread's own
        if (operation == 0 || seen.operation != operation || seen.thread != thread) {
            keep = !x.tooBig.contains(key) && seen.lookups >= kLookupsBeforeKeeping;
            if (keep) {
                x.seen.erase(at);
            } else {
                ++seen.lookups;
                seen.operation = operation;
                seen.thread = thread;
            }
        }
    }
    if (int watch = keep ? AddWatch(x, fd) : -1; watch >= 0) {
        // A watch number still in use is the same directory kept under a key
        // that no longer holds; the new record replaces it.
        if (auto stale = x.byWatch.find(watch); stale != x.byWatch.end()) Drop(x, stale->second, false);
        x.lru.emplace_front();
        auto it = x.lru.begin();
        it->key = key;
        it->watch = watch;
        it->kernelFolds = kernelFolds;
        x.byKey[key] = it;
        x.byWatch[watch] = it;
        ++x.counters.builds;
        Rebind(x, it, directory);
        if (kernelFolds) {
            guard.Close();
            ++x.counters.kernelAnswers;
            return Lookup::Missing;
        }
        it->mode = st.mode;
        it->uid = st.uid;
        it->gid = st.gid;
        it->tellsMissing = TellsMissing(ops, fd, fileSystem);
        // About 24 bytes of directory an entry on ext4: enough buckets for
        // the read not to grow the table again and again.
        const auto estimate = static_cast<size_t>(st.size / 24);
        it->names.reserve(estimate < x.limits.entries ? estimate : x.limits.entries);
        // The watch came first: whatever changes during the read is queued
        // and applied over what the read saw.
        bool overflowed = false;
        bool failed = false;
        Lookup result = ScanDirectory(x, guard, name, match, &it->names, x.limits.entries, &overflowed, &failed);
        x.entries += it->names.size();
        if (overflowed) {
            if (x.tooBig.size() >= kMaxRemembered) x.tooBig.clear();
            x.tooBig.insert(key);
            Drop(x, it, true);
        } else if (failed) {
            Drop(x, it, true);  // not the whole directory: read it again next time
        } else {
            Evict(x);
        }
        return result;
    }
    if (kernelFolds) {
        guard.Close();
        ++x.counters.kernelAnswers;
        return Lookup::Missing;
    }
    if (local && ProbeIsCheaper(name, st)) {
        Lookup result;
        if (Probe(fd, name, match, result)) {
            guard.Close();
            ++x.counters.probeAnswers;
            return result;
        }
    }
    return ScanDirectory(x, guard, name, match, nullptr, 0, nullptr, nullptr);
}

}  // namespace

Lookup FindIgnoringCase(const std::string& directory, const EntryStatus* status, std::string_view name,
                        std::string& match) {
    EntryStatus st;
    if (status == nullptr) {
        if (int error = System().PathStatus(directory.c_str(), &st); error != 0) {
            return error == ENOENT || error == ENOTDIR ? Lookup::NoDirectory : Lookup::Missing;
        }
        status = &st;
    }
    if (!S_ISDIR(status->mode)) return Lookup::NoDirectory;
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    if (x.inherited) {
        Reset(x, false);
        x.inherited = false;
    }
    if (x.enabled) {
        Drain(x);
        if (auto found = x.byKey.find(KeyOf(*status)); found != x.byKey.end()) {
            auto it = found->second;
            x.lru.splice(x.lru.begin(), x.lru, it);
            Rebind(x, it, directory);
            if (it->kernelFolds) {
                ++x.counters.kernelAnswers;
                return Lookup::Missing;
            }
            ++x.counters.indexAnswers;
            const std::string* first = FirstMatch(it->names, name);
            if (first == nullptr) return Lookup::Missing;
            match = *first;
            return Lookup::Found;
        }
    }
    Lookup result = Build(x, directory, name, match);
    // Apply what changed while the directory was read.
    if (x.enabled) Drain(x);
    return result;
}

namespace {

// Marks the kept directory at `path` settled at status change time
// `changed` when nothing of it can be waiting in the queue any longer, so
// that later lookups need not ask the queue while that time stands. Two
// facts make that sure:
// - A change of a directory stamps its status change time and queues its
//   event while it holds the directory's lock. Reading the directory takes
//   that lock too, so once a read has begun after the status was seen,
//   every change that status shows has queued its event; the queue, read
//   empty after that, holds nothing of the directory.
// - Any later change stamps the directory with the clock of its moment,
//   never earlier than the coarse clock read here before the status. A
//   change time older than that clock can only be repeated by a clock set
//   back to the very nanosecond; one with no nanoseconds may be a file
//   system that stamps whole seconds, where a later change in the same
//   second repeats it, and is never settled.
// Costs an open, a status, a short read and a close of the directory, once
// for each change time that a second lookup sees unchanged.
void Settle(Index& x, const std::string& path, DirKey key, int64_t changed) {
    const SystemCalls& ops = System();
    int64_t now = 0;
    if (changed % 1000000000 == 0 || ops.CoarseClock(&now) != 0 || changed >= now) return;
    // The path is the caller's kept record's, which the drain below may
    // drop: it is not used after it, nor anything else of the record.
    int fd = -1;
    if (ops.OpenDirectory(path.c_str(), &fd) != 0) return;
    ScopedDescriptor guard(fd, ops.CloseDescriptor);
    EntryStatus st;
    uint64_t fileSystem = 0;
    if (ops.DirectoryStatus(fd, &st, &fileSystem) != 0 || KeyOf(st) != key || st.changed != changed) return;
    // The read's entries are not needed, only the lock it takes.
    alignas(8) char entries[256];
    size_t got = 0;
    if (ops.ReadDirectory(fd, entries, sizeof entries, &got) != 0) return;
    guard.Close();
    const uint64_t applied = x.applied;
    Drain(x);
    if (x.fd < 0 || x.applied != applied) return;  // settled at the next lookup, if nothing changes
    if (auto found = x.byKey.find(key); found != x.byKey.end()) found->second->settledChange = changed;
}

}  // namespace

Known FindWithoutTrying(std::string_view directory, std::string_view name, std::string& match) {
    Index& x = TheIndex();
    if (name.size() > NAME_MAX || directory.size() >= PATH_MAX) return Known::Unknown;
    std::lock_guard lock(x.mutex);
    // A forked child's first lookup takes the regular way, which starts its
    // index afresh.
    if (!x.enabled || x.inherited) return Known::Unknown;
    // Before any system call: only a directory kept under this path, whose
    // names tell, and that does not list the exact spelling (which is then
    // most likely there: the caller's own try of it answers).
    // The directory of the last lookup is the likeliest.
    std::list<Directory>::iterator hint;
    if (!x.lru.empty() && x.lru.front().path == directory) {
        hint = x.lru.begin();
    } else if (auto at = x.byPath.find(directory); at != x.byPath.end()) {
        hint = at->second;
    } else {
        return Known::Unknown;
    }
    if (!hint->tellsMissing) return Known::Unknown;
    Spellings spellings = SpellingsOf(hint->names, name);
    if (spellings.exact) return Known::Unknown;
    // The directory the path names now (the hint's own copy of the path is
    // NUL-terminated), and every change made before this lookup began.
    EntryStatus st;
    if (System().PathStatus(hint->path.c_str(), &st) != 0 || !S_ISDIR(st.mode)) return Known::Unknown;
    const uint64_t applied = x.applied;
    // A settled directory whose status change time still stands has nothing
    // in the queue: the queue is not asked (see Settle).
    const bool sameKey = KeyOf(st) == hint->key;
    const bool settled = sameKey && st.changed == hint->settledChange;
    if (!settled) {
        // The queue's mark needs no check of its own while the directory's
        // status change time is the one seen at the last lookup that checked
        // it: the directory has not changed since, so even a queue lost in the
        // meantime (its number closed and reused by the caller) has missed
        // nothing, and a descriptor that is not the queue is still never read
        // (Drain checks the mark before any read).
        const bool sameAsMarked = sameKey && st.changed == hint->markedChange;
        Drain(x, !sameAsMarked);
        if (x.fd < 0) return Known::Unknown;  // everything kept was dropped
        // Unchanged since the last lookup: settle it.
        if (sameAsMarked && x.applied == applied) {
            Settle(x, hint->path, hint->key, st.changed);
            if (x.fd < 0) return Known::Unknown;
        }
    }
    auto it = hint;
    if (x.applied != applied || !sameKey) {
        auto found = x.byKey.find(KeyOf(st));
        if (found == x.byKey.end()) return Known::Unknown;
        it = found->second;
    }
    // Permissions or owner other than those the verdict was told from.
    if (!it->tellsMissing || it->mode != st.mode || it->uid != st.uid || it->gid != st.gid) {
        return Known::Unknown;
    }
    // Unless the queue changed something (which may have dropped the hint),
    // the spellings found in the hint stand for the same directory.
    if (x.applied != applied || it != hint) spellings = SpellingsOf(it->names, name);
    if (spellings.exact) return Known::Unknown;
    it->markedChange = st.changed;
    x.lru.splice(x.lru.begin(), x.lru, it);
    // Found under another key than the hint: the path now names this one.
    if (x.applied != applied || it != hint) Rebind(x, it, directory);
    ++x.counters.indexAnswers;
    ++x.counters.untriedAnswers;
    if (settled) ++x.counters.settledAnswers;
    if (spellings.first == nullptr) return Known::Missing;
    match = *spellings.first;
    return Known::Found;
}

uint64_t DirectoryScans() { return t_scans; }

namespace name_index {

Limits DefaultLimits() {
    // About 100 bytes a name (more for names over 15 bytes): some 25 MiB
    // at the most.
    return Limits{.directories = 64, .entries = 256 * 1024, .watches = SIZE_MAX};
}

void SetLimits(const Limits& limits) {
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    x.limits = limits;
    Evict(x);
    while (!x.lru.empty() && x.byWatch.size() > limits.watches) Drop(x, std::prev(x.lru.end()), true);
}

void SetEnabled(bool enabled) {
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    Reset(x, !x.inherited);
    x.inherited = false;
    x.enabled = enabled;
}

void Clear() {
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    Reset(x, !x.inherited);
    x.inherited = false;
}

void SetKernelFoldsTest(bool (*folds)(int fd)) {
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    x.kernelFolds = folds != nullptr ? folds : KernelFoldsByAttribute;
    Reset(x, !x.inherited);
    x.inherited = false;
}

Counters ReadCounters() {
    Index& x = TheIndex();
    std::lock_guard lock(x.mutex);
    Counters c = x.counters;
    c.directories = x.lru.size();
    c.entries = x.entries;
    return c;
}

int Descriptor() { return g_descriptor.load(std::memory_order_relaxed); }

}  // namespace name_index

}  // namespace kestravo::host
