// SPDX-License-Identifier: MIT
// Files by name and by handle: opening, creating, transfers, positioning,
// closing, erasing and identifying.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix_ops.h"
#include "host/recent.h"
#include "host/resolve.h"
#include "kestravo.h"

namespace kestravo::host::posix {

namespace {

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

// Hands an open descriptor out as a DOS handle. Handles 0..4 are the
// caller's standard handles and never name a file opened here; a descriptor
// that does not fit 16 bits cannot be handed out at all.
uint16_t TakeHandle(int fd, uint16_t* handle) {
    if (fd < kFirstFileHandle) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(kFirstFileHandle));
        int error = errno;
        close(fd);
        if (high < 0) return DosCodeFromErrno(error);
        fd = high;
    }
    if (fd > 0xFFFF) {
        close(fd);
        return RC_TOOMANYFILES;
    }
    *handle = static_cast<uint16_t>(fd);
    return 0;
}

// Opens an existing name for reading and writing, refusing read-only files.
// *st receives the file's status.
uint16_t OpenForWriting(const char* name, int* fd, struct stat* st) {
    *fd = -1;
    uint16_t code = OnNamedFile(name, [&](const std::string& path) {
        *fd = OpenRetrying(path.c_str(), kReadWrite);
        return *fd < 0 ? errno : 0;
    });
    if (code != 0) return code;
    if (fstat(*fd, st) != 0) {
        int error = errno;
        close(*fd);
        return DosCodeFromErrno(error);
    }
    if (IsReadOnly(*st)) {
        close(*fd);
        return RC_ACCESSDENIED;
    }
    return 0;
}

// Creates a file that is not there; fails with 80 when it is.
uint16_t CreateExclusive(const std::string& path, uint16_t* handle) {
    int fd = OpenRetrying(path.c_str(), kReadWrite | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
    // A new entry (ours, or the one that made the create fail) may be what
    // a kept lookup outcome says is missing.
    ForgetLookups();
    if (fd < 0) return DosCodeFromErrno(errno);
    uint16_t code = TakeHandle(fd, handle);
    // Without a handle for it the new file would only be litter.
    if (code != 0) unlink(path.c_str());
    return code;
}

}  // namespace

uint16_t OpenExisting(const char* name, uint16_t* handle) {
    CountCall();
    int fd;
    struct stat st;
    uint16_t code = OpenForWriting(name, &fd, &st);
    if (code == 0) code = TakeHandle(fd, handle);
    // The next call (the size, the stamp) may use the status just read.
    if (code == 0) RememberHandleStatus(*handle, st);
    return code;
}

uint16_t CreateTruncate(const char* name, uint16_t* handle) {
    CountCall();
    ExactPath exact = ExactHostPath(name);
    if (exact.code != 0) return exact.code;
    // A name this operation found missing is created at once; should it have
    // appeared meanwhile, the exclusive create fails and the name is
    // opened as usual.
    if (const HostPath* kept = KeptLookup(exact); kept != nullptr && kept->code == 0 && !kept->exists) {
        const std::string path = kept->path;  // the create ends the kept outcomes
        uint16_t code = CreateExclusive(path, handle);
        if (code != kDosFileExists) return code;
    }
    int fd = OpenRetrying(exact.path.c_str(), kReadWrite);
    if (fd < 0) {
        if (errno != ENOENT) return DosCodeFromErrno(errno);
        HostPath found = FindHostPath(exact, true);
        if (found.code != 0) return found.code;
        if (!found.exists) return CreateExclusive(found.path, handle);
        fd = OpenRetrying(found.path.c_str(), kReadWrite);
        if (fd < 0) return DosCodeFromErrno(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return DosCodeFromErrno(error);
    }
    // An existing read-only file is refused before anything is cut.
    if (IsReadOnly(st)) {
        close(fd);
        return RC_ACCESSDENIED;
    }
    if (S_ISREG(st.st_mode) && st.st_size != 0) {
        int result;
        do {
            result = ftruncate(fd, 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            int error = errno;
            close(fd);
            return DosCodeFromErrno(error);
        }
    }
    return TakeHandle(fd, handle);
}

uint16_t CreateNew(const char* name, uint16_t* handle) {
    CountCall();
    // A name that exists in another case counts as existing, so the lookup
    // comes first; the exclusive open then also catches a file (or link)
    // made meanwhile.
    HostPath found = ResolveHostPath(name);
    if (found.code != 0) return found.code;
    if (found.exists) return kDosFileExists;
    return CreateExclusive(found.path, handle);
}

uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    CountCall();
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
    *done = static_cast<uint16_t>(total);
    return 0;
}

uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    CountCall();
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
    *done = static_cast<uint16_t>(total);
    return 0;
}

uint16_t Seek(uint16_t handle, int64_t offset, Whence whence, uint32_t* position) {
    CountCall();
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
    if (at < 0) return DosCodeFromErrno(errno);
    // DOS positions are 32 bits: a larger one is reported modulo 2^32.
    *position = static_cast<uint32_t>(at);
    return 0;
}

uint16_t FileSize(uint16_t handle, uint64_t* size) {
    CountCall();
    struct stat st;
    if (const struct stat* recent = RecentHandleStatus(handle)) {
        st = *recent;
    } else if (fstat(handle, &st) != 0) {
        return DosCodeFromErrno(errno);
    }
    RememberHandleStatus(handle, st);
    *size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

uint16_t Close(uint16_t handle) {
    CountCall();
    // EINTR from close still releases the descriptor on Linux: no retry.
    if (close(handle) != 0 && errno != EINTR) return DosCodeFromErrno(errno);
    return 0;
}

uint16_t Delete(const char* name) {
    CountCall();
    // lstat, not stat: erasing a symbolic link erases the link, and the
    // mode that counts is the link's own (always writable).
    struct stat st;
    std::string path;
    uint16_t code = OnNamedFile(name, [&](const std::string& candidate) {
        if (lstat(candidate.c_str(), &st) != 0) return errno;
        path = candidate;
        return 0;
    });
    if (code != 0) return code;
    if (S_ISDIR(st.st_mode)) return RC_ACCESSDENIED;
    if (!S_ISLNK(st.st_mode) && IsReadOnly(st)) return RC_ACCESSDENIED;
    int removed = unlink(path.c_str());
    int error = errno;
    ForgetLookups();
    if (removed != 0) return DosCodeFromErrno(error);
    return 0;
}

uint16_t Identify(const char* name, FileId* id) {
    CountCall();
    struct stat st;
    uint16_t code = OnNamedFile(name, [&](const std::string& path) {
        return stat(path.c_str(), &st) != 0 ? errno : 0;
    });
    if (code != 0) return code;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    return 0;
}

}  // namespace kestravo::host::posix
