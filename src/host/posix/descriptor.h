// SPDX-License-Identifier: MIT
// A raw descriptor held by a host entry until its owner takes it over. An
// entry that has opened a file and still allocates before it hands the
// descriptor on (a path kept, a status remembered, a directory read into the
// name index) may be left by a std::bad_alloc, which the operation's
// boundary turns into a fatal error; the boundary closes the files the file
// layer knows of, and this guard closes the one the entry still held.
// Release() hands the descriptor on once nothing more can throw before its
// new owner records it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"

namespace kestravo::host {

// A copy of an open descriptor at the lowest free number above the caller's
// standard handles (kFirstFileHandle and up), close-on-exec; the caller
// closes the original once it has checked the copy. -1 with errno set when
// there is none: EINVAL when the descriptor limit leaves no number that
// high, EMFILE when every one is taken.
inline int CopyAboveStandardHandles(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(kFirstFileHandle)); }

class ScopedDescriptor {
public:
    using CloseFn = void (*)(int);

    ScopedDescriptor() = default;
    // closer: how to close it (the host table's entry, so that a test's
    // table sees the close); plain close(2) when null.
    explicit ScopedDescriptor(int fd, CloseFn closer = nullptr) : fd_(fd), close_(closer) {}
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor() { Close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Takes over fd, closing the one held before.
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close() {
        if (fd_ < 0) return;
        const int fd = Release();
        if (close_ != nullptr) {
            close_(fd);
        } else {
            ::close(fd);
        }
    }

private:
    int fd_ = -1;
    CloseFn close_ = nullptr;
};

}  // namespace kestravo::host
