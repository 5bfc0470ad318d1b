// SPDX-License-Identifier: MIT
// Files by name and by handle: opening, creating, transfers, positioning,
// closing, erasing and identifying.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "host/operation_scope.h"
#include "host/posix/descriptor.h"
#include "host/posix/name_index.h"
#include "host/posix/ops.h"
#include "host/posix/recent.h"
#include "host/posix/resolve.h"
#include "host/posix/status.h"
#include "host/common/time_stamp.h"
#include "kestravo.h"
#include "kestravo_ext.h"

namespace kestravo::host::posix {

namespace {

// O_NONBLOCK on every open of an existing name: regular files ignore it, and
// a name that turns into a FIFO between the status check and the open can
// then never hang the open or a read.
constexpr int kReadOnly = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kReadWrite = O_RDWR | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as every host tool does

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// DOS read-only is the owner's write bit. It is checked by the layer, not
// left to the kernel, so that it holds for root as well.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

uint16_t CloseWith(int fd, uint16_t code) {
    close(fd);
    return code;
}

// Moves a descriptor below the first file handle above the standard handles
// and closes the low one. On failure the descriptor stays open as it was:
// no room above 65535, or a process whose descriptor limit is 5 or less,
// where none can exist above the standard handles (F_DUPFD then fails with
// EINVAL), has no handle left.
uint16_t Lift(int fd, int* high) {
    *high = CopyAboveStandardHandles(fd);
    if (*high < 0) return errno == EINVAL ? RC_TOOMANYFILES : DosCodeFromErrno(errno);
    if (*high > 0xFFFF) {
        close(*high);
        return RC_TOOMANYFILES;
    }
    close(fd);
    return 0;
}

// Whether the descriptor limit leaves room above the standard handles, as a
// lift would find it; asked once per outermost operation.
bool RoomAboveStandardHandles() {
    thread_local uint64_t t_askedIn = 0;
    thread_local bool t_room = true;
    if (t_askedIn != CurrentOperation()) {
        struct rlimit limit;
        t_room = getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > kFirstFileHandle;
        t_askedIn = CurrentOperation();
    }
    return t_room;
}

// Hands an open descriptor out as a DOS handle. Handles 0..4 are the
// caller's standard handles, and no handle a caller keeps may name a file
// opened here. Outside an exported operation a descriptor below 5 is moved
// up at once. Inside one it is handed out as it is: the file layer tracks
// every file the operation opens, closes it itself, and moves up the one
// file that outlives the operation (KeepHandle), so the common open that is
// closed again before the operation returns costs no dup and no close. The
// answers stay those of a moved descriptor where the limit decides them: a
// process whose descriptor limit is 5 or less has no handle left. A
// descriptor that does not fit 16 bits cannot be handed out at all.
// A descriptor that gets no handle is closed; one that gets a handle stays
// in fd, for the caller to release once it has done what may still throw.
uint16_t TakeHandle(ScopedDescriptor& fd, uint16_t* handle) {
    if (fd.get() < kFirstFileHandle) {
        if (InOperation()) {
            if (!RoomAboveStandardHandles()) {
                fd.Close();
                return RC_TOOMANYFILES;
            }
        } else {
            int high = -1;
            if (uint16_t code = Lift(fd.get(), &high); code != 0) {
                fd.Close();
                return code;
            }
            (void)fd.Release();  // Lift closed it
            fd.Reset(high);
        }
    }
    if (fd.get() > 0xFFFF) {
        fd.Close();
        return RC_TOOMANYFILES;
    }
    *handle = static_cast<uint16_t>(fd.get());
    return 0;
}

// Opens an existing regular file for reading. The status comes first, so a
// directory, FIFO, socket or device is refused without being opened; the
// descriptor's own status then confirms that the file opened is regular.
// *st receives that status and *path the host path that was opened. The
// descriptor is held in fd from the open on: the lookup still allocates
// after the open (the path, its kept outcome).
uint16_t OpenRegularForReading(const char* name, ScopedDescriptor& fd, struct stat* st, std::string* path) {
    fd.Close();
    bool odd = false;
    uint16_t code = OnNamedFile(name, [&](const std::string& candidate) {
        struct stat before;
        if (const struct stat* recent = RecentNamedStatus(candidate)) {
            before = *recent;
        } else if (stat(candidate.c_str(), &before) != 0) {
            return errno;
        }
        if (!S_ISREG(before.st_mode)) {
            odd = true;
            return 0;
        }
        fd.Reset(OpenRetrying(candidate.c_str(), kReadOnly));
        if (!fd.valid()) return errno;
        *path = candidate;
        return 0;
    });
    if (code != 0) {
        fd.Close();
        return code;
    }
    if (odd) return RC_ACCESSDENIED;
    if (fstat(fd.get(), st) != 0) {
        const int error = errno;
        fd.Close();
        return DosCodeFromErrno(error);
    }
    if (!S_ISREG(st->st_mode)) {
        fd.Close();
        return RC_ACCESSDENIED;
    }
    return 0;
}

// A read-only descriptor handed out: the call after its close may use the
// status just read through it (host/posix/recent.h).
void RememberOpened(uint16_t handle, const struct stat& st, const std::string& path) {
    RememberHandleStatus(handle, st);
    RememberNamedStatus(path, st, handle);
}

// What an open of an existing file answers for besides reading it.
enum class Access : uint8_t {
    Read,    // nothing more
    Write,   // an open for reading and writing: the probe's answer
    Change,  // the same once the read-only attribute were cleared
};

// Whether the process may write the open file, by the host's own rules
// (permissions, ACLs, a read-only mount, an immutable file): 0 or an errno
// value. Asked of the descriptor, so that the answer is about the very file
// that was opened, whatever its name names meanwhile.
int WriteError(int fd) { return faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 ? 0 : errno; }

// Whether the process may clear a file's read-only attribute (change its
// mode): the file's owner, or root.
bool MayClearReadOnly(const struct stat& st) {
    const uid_t me = geteuid();
    return me == 0 || st.st_uid == me;
}

// The answer of the open beyond reading. For writing, the DOS read-only bit
// counts first (for root too); a running program, which only an open for
// writing would reveal (ETXTBSY), counts as writable. For a change, a
// read-only file that the process may make writable counts as writable.
uint16_t CheckAccess(int fd, const struct stat& st, Access access) {
    if (access == Access::Read) return 0;
    if (access == Access::Write && IsReadOnly(st)) return RC_ACCESSDENIED;
    const int error = WriteError(fd);
    if (error == 0) return 0;
    if (access == Access::Change && error == EACCES && IsReadOnly(st) && MayClearReadOnly(st)) return 0;
    return DosCodeFromErrno(error);
}

// Opens an existing regular file for reading, with the answer `access`
// asks for, and hands it out as a DOS handle.
uint16_t OpenRegular(const char* name, Access access, uint16_t* handle) {
    ScopedDescriptor fd;
    struct stat st;
    std::string path;
    uint16_t code = OpenRegularForReading(name, fd, &st, &path);
    if (code == 0) code = CheckAccess(fd.get(), st, access);
    if (code == 0) code = TakeHandle(fd, handle);
    if (code != 0) return code;
    // The next call (the size, the stamp) may use the status just read.
    // Remembering it copies the path: the descriptor is handed on after.
    RememberOpened(*handle, st, path);
    (void)fd.Release();
    return 0;
}

// Creates a file that is not there; fails with 80 when it is.
uint16_t CreateExclusive(const std::string& path, uint16_t* handle) {
    ScopedDescriptor fd(OpenRetrying(path.c_str(), kReadWrite | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode));
    const int error = errno;
    // A new entry (ours, or the one that made the create fail) may be what
    // a kept lookup outcome says is missing.
    ForgetLookups();
    if (!fd.valid()) return DosCodeFromErrno(error);
    uint16_t code = TakeHandle(fd, handle);
    // Without a handle for it the new file would only be litter.
    if (code != 0) unlink(path.c_str());
    (void)fd.Release();
    return code;
}

// Opens an existing file at path to be cut: it must be a regular file that
// is not read-only, and that is known from its status before it is opened.
// ENOENT comes back as an errno value (in *error) for the caller's lookup;
// a symbolic link that leads nowhere is refused instead (5), as any name
// that is no regular file is: following it would create its target.
uint16_t OpenToTruncate(const std::string& path, ScopedDescriptor& fd, int* error) {
    fd.Close();
    *error = 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const int failure = errno;
        if (failure == ENOENT && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return RC_ACCESSDENIED;
        *error = failure;
        return DosCodeFromErrno(failure);
    }
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return RC_ACCESSDENIED;
    fd.Reset(OpenRetrying(path.c_str(), kReadWrite | O_NONBLOCK));
    if (!fd.valid()) {
        *error = errno;
        return DosCodeFromErrno(errno);
    }
    // The name may have changed hands between the two calls.
    if (fstat(fd.get(), &st) != 0) return CloseWith(fd.Release(), DosCodeFromErrno(errno));
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return CloseWith(fd.Release(), RC_ACCESSDENIED);
    if (st.st_size != 0) {
        int result;
        do {
            result = ftruncate(fd.get(), 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) return CloseWith(fd.Release(), DosCodeFromErrno(errno));
    }
    return 0;
}

}  // namespace

bool IsPrivateDescriptor(uint16_t handle) { return handle == name_index::Descriptor(); }

uint16_t OpenExisting(const char* name, uint16_t* handle) {
    return OpenRegular(name, Access::Write, handle);
}

uint16_t OpenForReading(const char* name, uint16_t* handle) {
    return OpenRegular(name, Access::Read, handle);
}

uint16_t OpenToChange(const char* name, uint16_t* handle) {
    return OpenRegular(name, Access::Change, handle);
}

uint16_t CreateTruncate(const char* name, uint16_t* handle) {
    ExactPath exact = ExactHostPath(name);
    if (exact.code != 0) return exact.code;
    // A name this operation found missing is created at once; should it have
    // appeared meanwhile, the exclusive create fails and the name is
    // opened as usual.
    if (const HostPath* kept = KeptLookup(exact); kept != nullptr && kept->code == 0 && !kept->exists) {
        const std::string path = kept->path;  // the create ends the kept outcomes
        uint16_t code = CreateExclusive(path, handle);
        if (code != RC_FILEEXISTS) return code;
    }
    ScopedDescriptor fd;
    int error;
    uint16_t code = OpenToTruncate(exact.path, fd, &error);
    if (code != 0) {
        if (error != ENOENT) return code;
        HostPath found = FindHostPath(exact, true);
        if (found.code != 0) return found.code;
        if (!found.exists) return CreateExclusive(found.path, handle);
        code = OpenToTruncate(found.path, fd, &error);
        if (code != 0) return code;
    }
    code = TakeHandle(fd, handle);
    (void)fd.Release();
    return code;
}

uint16_t CreateNew(const char* name, uint16_t* handle) {
    // A name that exists in another case counts as existing, so the lookup
    // comes first; the exclusive open then also catches a file (or link)
    // made meanwhile.
    HostPath found = FindHostPath(ExactHostPath(name), false);
    if (found.code != 0) return found.code;
    if (found.exists) return RC_FILEEXISTS;
    return CreateExclusive(found.path, handle);
}

uint16_t Read(uint16_t handle, void* buffer, size_t count, size_t* done) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    size_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = read(handle, bytes + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes is a short read; the next read
            // meets the error again.
            if (total != 0) break;
            *done = 0;
            return DosCodeFromTransferErrno(errno, false);
        }
        if (n == 0) break;  // the end of the file
        total += static_cast<size_t>(n);
    }
    *done = total;
    return 0;
}

uint16_t Write(uint16_t handle, const void* buffer, size_t count, size_t* done) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    size_t total = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = write(handle, bytes + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk or a file size limit ends the transfer short, as
            // on DOS; so does an error after some bytes went out.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || total != 0) break;
            *done = 0;
            return DosCodeFromTransferErrno(errno, true);
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *done = total;
    return 0;
}

void AdviseSequential(uint16_t handle) {
    if (IsPrivateDescriptor(handle)) return;
    (void)posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

uint16_t Seek(uint16_t handle, int64_t offset, Whence whence, uint32_t* position) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    off_t to = offset;
    int from = SEEK_CUR;
    switch (whence) {
        case Whence::Begin:
            to = static_cast<off_t>(static_cast<uint32_t>(offset));
            from = SEEK_SET;
            break;
        case Whence::Current:
            from = SEEK_CUR;
            break;
        case Whence::End:
            from = SEEK_END;
            break;
    }
    off_t at = lseek(handle, to, from);
    // EINVAL here is a position before the start: a parameter no file has.
    if (at < 0) return errno == EINVAL ? RC_INVALIDPARAM : DosCodeFromErrno(errno);
    // DOS positions are 32 bits: a larger one is reported modulo 2^32.
    *position = static_cast<uint32_t>(at);
    return 0;
}

uint16_t FileSize(uint16_t handle, uint64_t* size) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(handle, st); error != 0) return DosCodeFromErrno(error);
    RememberHandleStatus(handle, st);
    *size = SizeOf(st);
    return 0;
}

uint16_t Close(uint16_t handle) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    CarryAcrossClose(handle);
    // EINTR from close still releases the descriptor on Linux: no retry.
    // An I/O error at the close is data that did not reach the disk.
    if (close(handle) != 0 && errno != EINTR) return DosCodeFromTransferErrno(errno, true);
    return 0;
}

uint16_t KeepHandle(uint16_t handle, uint16_t* kept) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    if (handle >= kFirstFileHandle) {
        *kept = handle;
        return 0;
    }
    int high = -1;
    if (uint16_t code = Lift(handle, &high); code != 0) return code;
    *kept = static_cast<uint16_t>(high);
    return 0;
}

namespace {

// The directory entry an erase of the DOS name would remove, in path, with
// its own status: lstat, not stat, because erasing a symbolic link erases
// the link, and the mode that counts is the link's own (always writable).
// Directories and read-only files are refused, as DOS refuses them.
uint16_t FindErasable(const char* name, struct stat& st, std::string& path) {
    uint16_t code = OnNamedFile(name, [&](const std::string& candidate) {
        if (lstat(candidate.c_str(), &st) != 0) return errno;
        path = candidate;
        return 0;
    });
    if (code != 0) return code;
    if (S_ISDIR(st.st_mode)) return RC_ACCESSDENIED;
    if (!S_ISLNK(st.st_mode) && IsReadOnly(st)) return RC_ACCESSDENIED;
    return 0;
}

}  // namespace

uint16_t Delete(const char* name) {
    struct stat st;
    std::string path;
    if (uint16_t code = FindErasable(name, st, path); code != 0) return code;
    int removed = unlink(path.c_str());
    int error = errno;
    ForgetLookups();
    if (removed != 0) return DosCodeFromErrno(error);
    return 0;
}

uint16_t SetTime(uint16_t handle, int64_t mtimeNs) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Floor division: a time before the epoch keeps 0 <= tv_nsec < 1e9.
    int64_t seconds = mtimeNs / 1000000000;
    int64_t nanoseconds = mtimeNs % 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    if (futimens(handle, times) != 0) return DosCodeFromErrno(errno);
    return 0;
}

namespace {

// Whether the copy that a move falls back to could give this existing file
// the new contents: writable to the process, or read-only (which the copy
// clears first) and the process's to change.
bool CopyCouldWrite(const std::string& path, const struct stat& st) {
    if (IsReadOnly(st)) return MayClearReadOnly(st);
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

uint16_t HandleState(uint16_t handle, FileState* state) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(handle, st); error != 0) return DosCodeFromErrno(error);
    *state = StateOf(st);
    return 0;
}

namespace {

// The status of the file a DOS name reaches (through a symbolic link).
uint16_t StatNamed(const char* name, struct stat& st, std::string* found = nullptr) {
    return OnNamedFile(name, [&](const std::string& path) {
        if (stat(path.c_str(), &st) != 0) return errno;
        if (found != nullptr) *found = path;
        return 0;
    });
}

}  // namespace

uint16_t NamedState(const char* name, FileState* state) {
    struct stat st;
    if (uint16_t code = StatNamed(name, st); code != 0) return code;
    *state = StateOf(st);
    return 0;
}

uint16_t NamedSizeAndStamp(const char* name, uint64_t* size, uint32_t* stamp) {
    struct stat st;
    if (uint16_t code = StatNamed(name, st); code != 0) return code;
    if (!S_ISREG(st.st_mode)) return RC_ACCESSDENIED;
    *size = SizeOf(st);
    *stamp = StampFromTime(st.st_mtim.tv_sec);
    return 0;
}

namespace {

// A name in the directory of path that no file bears, for a file set aside
// for a moment: short, so that it fits wherever the original name fits.
std::string AsideName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return dir + ".kestravo-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

bool SameContentsState(const FileState& a, const FileState& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

// Erases the file set aside at path when it is the expected file and
// nobody holds it open; true when it did. A write lease is granted only
// when no other descriptor is open on the file, and while it is held no new
// one can be had (the file has no name but the aside name), so the status
// read under it is final: a writer that holds the file open, or wrote to it
// up to the last instant, keeps it. Only the file's owner (or a process
// with CAP_LEASE) gets a lease, and some file systems have none: then the
// status alone decides.
bool EraseIfExpected(const std::string& path, const FileState& expected, int* error) {
    *error = 0;
    int fd = OpenRetrying(path.c_str(), kReadOnly);
    bool leased = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (fd >= 0 && !leased && (errno == EAGAIN || errno == EBUSY)) {
        close(fd);
        return false;
    }
    struct stat st;
    bool same = (fd >= 0 ? fstat(fd, &st) : stat(path.c_str(), &st)) == 0 &&
                SameContentsState(StateOf(st), expected);
    if (same && unlink(path.c_str()) != 0) {
        *error = errno;
        same = false;
    }
    if (leased) (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0) close(fd);
    return same;
}

}  // namespace

uint16_t EraseIfUnchanged(const char* name, const FileState* expected) {
    struct stat st;
    std::string path;
    if (uint16_t code = FindErasable(name, st, path); code != 0) return code;
    // Take the name away first: from here on a file saved under the name is
    // a new entry that nothing below touches.
    std::string aside;
    int moved = -1;
    for (int tries = 0; tries < 8 && moved != 0; ++tries) {
        aside = AsideName(path);
        moved = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno != EEXIST) break;
    }
    int error = errno;
    ForgetLookups();
    if (moved != 0) {
        // A file system without RENAME_NOREPLACE: look, then erase.
        if (error != EINVAL) return DosCodeFromErrno(error);
        struct stat now;
        if (stat(path.c_str(), &now) != 0) return DosCodeFromErrno(errno);
        if (!SameContentsState(StateOf(now), *expected)) return RC_SOURCECHANGED;
        if (unlink(path.c_str()) != 0) return DosCodeFromErrno(errno);
        return 0;
    }
    int failed = 0;
    if (EraseIfExpected(aside, *expected, &failed)) return 0;
    if (failed != 0) {
        (void)renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        return DosCodeFromErrno(failed);
    }
    // Not the file that was read: it gets its name back. Should another file
    // have taken the name in that instant (a writer that creates the file
    // anew for each line, an editor's next save), the one set aside keeps
    // its aside name rather than be lost.
    (void)renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return RC_SOURCECHANGED;
}

namespace {

// Move's and Publish's rename, under the conditions Move states.
uint16_t RenameLikeACopy(const char* from, const char* to) {
    // The source as the erase would find it: the name itself, not a link's
    // target (a link would be erased, and its target copied).
    struct stat source;
    std::string fromPath;
    uint16_t code = OnNamedFile(from, [&](const std::string& candidate) {
        if (lstat(candidate.c_str(), &source) != 0) return errno;
        fromPath = candidate;
        return 0;
    });
    if (code != 0) return code;
    // Another link would keep the old file alive under its own name, apart
    // from the copy; a read-only source is erased only by one who may clear
    // its attribute.
    if (!S_ISREG(source.st_mode) || source.st_nlink != 1) return RC_ACCESSDENIED;
    if (IsReadOnly(source) && geteuid() != 0 && source.st_uid != geteuid()) return RC_ACCESSDENIED;

    // The destination where the copy's create would put it.
    ExactPath exact = ExactHostPath(to);
    if (exact.code != 0) return exact.code;
    HostPath target;
    if (const HostPath* kept = KeptLookup(exact)) {
        target = *kept;
    } else {
        struct stat st;
        if (lstat(exact.path.c_str(), &st) == 0) {
            target.path = exact.path;
            target.exists = true;
        } else if (errno != ENOENT) {
            return DosCodeFromErrno(errno);
        } else {
            target = FindHostPath(exact, true);
        }
    }
    if (target.code != 0) return target.code;
    if (target.exists) {
        // A link would be replaced where the copy writes through it; a file
        // with other links would keep its old contents under them.
        struct stat st;
        if (lstat(target.path.c_str(), &st) != 0) return DosCodeFromErrno(errno);
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return RC_ACCESSDENIED;
        if (!CopyCouldWrite(target.path, st)) return RC_ACCESSDENIED;
    }
    int moved = rename(fromPath.c_str(), target.path.c_str());
    int error = errno;
    ForgetLookups();
    return moved == 0 ? 0 : DosCodeFromErrno(error);
}

}  // namespace

uint16_t Move(const char* from, const char* to) {
    return RenameLikeACopy(from, to);
}

uint16_t Publish(const char* from, const char* to) {
    return RenameLikeACopy(from, to);
}

uint16_t PrivateName(const char* beside, char* name, size_t capacity) {
    static std::atomic<unsigned> counter{0};
    // The directory part of the DOS name, as written: up to its last
    // separator, or its drive.
    std::string text(beside);
    size_t cut = text.find_last_of("\\/:");
    std::string made = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    made += ".kestravo-copy-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (made.size() + 1 > capacity) return RC_PATHNOTFOUND;
    made.copy(name, made.size());
    name[made.size()] = '\0';
    return 0;
}

uint16_t Identify(const char* name, FileId* id) {
    struct stat st;
    std::string path;
    if (uint16_t code = StatNamed(name, st, &path); code != 0) return code;
    *id = IdOf(st);
    // The sameness test of a copy or a comparison is followed by the probe
    // of the file it looked at last: its look before the open may use this.
    RememberNamedStatus(path, st);
    return 0;
}

}  // namespace kestravo::host::posix
