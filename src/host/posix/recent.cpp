// SPDX-License-Identifier: MIT
#include "host/posix/recent.h"

#include <cerrno>

#include "host/operation_scope.h"

namespace kestravo::host::posix {

namespace {

// The call count, read on every host call; constant-initialized, so that a
// reach of it needs no first-use guard.
struct Counts {
    uint64_t call;
};
constinit thread_local Counts t_counts = {0};

struct HandleStatus {
    uint64_t call = 0;
    int fd = -1;
    struct stat st;
};
thread_local HandleStatus t_handle;

struct NamedStatus {
    uint64_t call = 0;
    int fd = -1;           // the read-only descriptor it was learnt through, or -1
    std::string path;
    struct stat st;
};
thread_local NamedStatus t_named;

}  // namespace

void CountCall() { ++t_counts.call; }

uint64_t CurrentCall() { return t_counts.call; }

bool JustBefore(uint64_t call) {
    const Counts& c = t_counts;
    return call != 0 && call + 1 == c.call && InOperation();
}

void RememberHandleStatus(int fd, const struct stat& st) {
    t_handle.call = t_counts.call;
    t_handle.fd = fd;
    t_handle.st = st;
    // A call that only read the status of the descriptor a named status was
    // learnt through keeps that one current as well.
    if (t_named.fd == fd && fd >= 0 && JustBefore(t_named.call)) {
        t_named.call = t_counts.call;
        t_named.st = st;
    }
}

const struct stat* RecentHandleStatus(int fd) {
    if (t_handle.fd != fd || !JustBefore(t_handle.call)) return nullptr;
    return &t_handle.st;
}

int HandleStatus(int fd, struct stat& st) {
    if (const struct stat* recent = RecentHandleStatus(fd)) {
        st = *recent;
        return 0;
    }
    return fstat(fd, &st) == 0 ? 0 : errno;
}

void CarryHandleStatus() {
    if (JustBefore(t_handle.call)) t_handle.call = t_counts.call;
}

void RememberNamedStatus(const std::string& path, const struct stat& st, int fd) {
    t_named.call = t_counts.call;
    t_named.fd = fd;
    t_named.path = path;
    t_named.st = st;
}

const struct stat* RecentNamedStatus(const std::string& path) {
    if (!JustBefore(t_named.call) || t_named.path != path) return nullptr;
    return &t_named.st;
}

void CarryNamedStatus() {
    if (JustBefore(t_named.call)) t_named.call = t_counts.call;
}

void CarryAcrossClose(int fd) {
    if (fd < 0 || t_named.fd != fd || !JustBefore(t_named.call)) return;
    t_named.call = t_counts.call;
    t_named.fd = -1;  // carried once: the descriptor is gone
}

}  // namespace kestravo::host::posix
