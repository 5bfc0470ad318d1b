// SPDX-License-Identifier: MIT
// The system calls of the name lookup: status of paths and directory
// entries, reading directories, the inotify queue of the name index and the
// clock it tells a settled directory by.
// Each returns 0 or an errno value; the lookup decides what they mean.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/posix/descriptor.h"
#include "host/posix/ops.h"
#include "host/posix/status.h"

namespace kestravo::host::posix {

namespace {

// The queue's status flags, its mark: O_APPEND, which a notification queue
// has no use for, set on it on purpose. Any file opened by name carries
// O_LARGEFILE as well, sockets, eventfd, epoll and signalfd descriptors are
// open for reading and writing, and pipes and other queues lack the mark,
// so a number that a caller reused after closing the queue by mistake
// fails the comparison. It costs the cheapest of system calls on every
// lookup; the costlier check of the inode (below) comes only before a read.
constexpr int kQueueFlags = O_RDONLY | O_NONBLOCK | O_APPEND;

// Whether the descriptor is an anonymous inode (no file type bits), as the
// queue is, and not a file, pipe, socket or device.
int CheckAnonymous(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    return (st.st_mode & S_IFMT) == 0 ? 0 : EBADF;
}

}  // namespace

int PathStatus(const char* path, EntryStatus* status) {
    struct stat st;
    if (stat(path, &st) != 0) return errno;
    *status = EntryStatusOf(st);
    return 0;
}

int StatusAt(int directory, const char* name, EntryStatus* status) {
    struct stat st;
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    *status = EntryStatusOf(st);
    return 0;
}

int OpenDirectory(const char* path, int* fd) {
    int opened;
    do {
        opened = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    *fd = opened;
    return 0;
}

int DirectoryStatus(int fd, EntryStatus* status, uint64_t* fileSystem) {
    struct stat st;
    struct statfs fs;
    if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0) return errno;
    *status = EntryStatusOf(st);
    *fileSystem = static_cast<uint64_t>(fs.f_type);
    return 0;
}

int DirectoryFlags(int fd, uint32_t* flags) {
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return errno;
    *flags = static_cast<uint32_t>(value);
    return 0;
}

int SearchableByAll(int fd, bool* all) {
    *all = false;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != (S_IXUSR | S_IXGRP | S_IXOTH)) return 0;
    // An access ACL can refuse a user or group whatever the mode says; a
    // file system without ACLs has none.
    if (fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) return 0;
    if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // What the permission bits cannot tell (a security module, a mount
    // option) the kernel's own check of this process does.
    if (faccessat(fd, "", X_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return errno;
    *all = true;
    return 0;
}

int ReadDirectory(int fd, void* buffer, size_t capacity, size_t* got) {
    ssize_t n;
    do {
        n = getdents64(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *got = static_cast<size_t>(n);
    return 0;
}

void CloseDescriptor(int fd) { close(fd); }

int NotifyOpen(int* queue) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return errno;
    // Descriptors 0..4 are the caller's standard handles, which host
    // entries take as DOS handles: the queue must not sit there.
    if (fd < kFirstFileHandle) {
        int high = CopyAboveStandardHandles(fd);
        int error = errno;
        close(fd);
        if (high < 0) return error;
        fd = high;
    }
    if (fcntl(fd, F_SETFL, kQueueFlags) != 0 || fcntl(fd, F_GETFL) != kQueueFlags) {
        int error = errno != 0 ? errno : EINVAL;
        close(fd);
        return error;
    }
    *queue = fd;
    return 0;
}

int NotifyWatch(int queue, const char* path, uint32_t mask, int* watch) {
    int added = inotify_add_watch(queue, path, mask);
    if (added < 0) return errno;
    *watch = added;
    return 0;
}

int NotifyUnwatch(int queue, int watch) { return inotify_rm_watch(queue, watch) == 0 ? 0 : errno; }

int NotifyPending(int queue, bool checkMark, int* bytes) {
    // The mark first, then FIONREAD, which the queue answers (an eventfd or
    // a timer does not).
    if (checkMark) {
        int flags = fcntl(queue, F_GETFL);
        if (flags < 0) return errno;
        if (flags != kQueueFlags) return EBADF;
    }
    if (bytes == nullptr) return 0;
    int pending = 0;
    if (ioctl(queue, FIONREAD, &pending) != 0) return EBADF;
    *bytes = pending;
    return 0;
}

int NotifyRead(int queue, void* buffer, size_t capacity, size_t* got) {
    // A read takes what it reads: never from anything but an anonymous
    // inode, whatever its flags say.
    if (int error = CheckAnonymous(queue); error != 0) return error;
    ssize_t n;
    do {
        n = read(queue, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *got = static_cast<size_t>(n);
    return 0;
}

int CoarseClock(int64_t* now) {
    timespec t{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) return errno;
    *now = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    return 0;
}

}  // namespace kestravo::host::posix
