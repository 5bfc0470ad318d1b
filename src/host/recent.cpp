// SPDX-License-Identifier: MIT
#include "host/recent.h"

namespace kestravo::host::posix {

namespace {

thread_local uint64_t t_call = 0;
thread_local unsigned t_depth = 0;
thread_local uint64_t t_outermost = 0;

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

void EnterOperation() {
    ++t_call;
    if (t_depth++ == 0) ++t_outermost;
}

unsigned LeaveOperation() {
    ++t_call;
    if (t_depth > 0) --t_depth;
    return t_depth;
}

bool InOperation() { return t_depth > 0; }

uint64_t OutermostOperation() { return t_outermost; }

void CountCall() { ++t_call; }

uint64_t CurrentCall() { return t_call; }

bool JustBefore(uint64_t call) { return call != 0 && call + 1 == t_call && t_depth > 0; }

void RememberHandleStatus(int fd, const struct stat& st) {
    t_handle.call = t_call;
    t_handle.fd = fd;
    t_handle.st = st;
    // A call that only read the status of the descriptor a named status was
    // learnt through keeps that one current as well.
    if (t_named.fd == fd && fd >= 0 && JustBefore(t_named.call)) {
        t_named.call = t_call;
        t_named.st = st;
    }
}

const struct stat* RecentHandleStatus(int fd) {
    if (t_handle.fd != fd || !JustBefore(t_handle.call)) return nullptr;
    return &t_handle.st;
}

void CarryHandleStatus() {
    if (JustBefore(t_handle.call)) t_handle.call = t_call;
}

void RememberNamedStatus(const std::string& path, const struct stat& st, int fd) {
    t_named.call = t_call;
    t_named.fd = fd;
    t_named.path = path;
    t_named.st = st;
}

const struct stat* RecentNamedStatus(const std::string& path) {
    if (!JustBefore(t_named.call) || t_named.path != path) return nullptr;
    return &t_named.st;
}

void CarryNamedStatus() {
    if (JustBefore(t_named.call)) t_named.call = t_call;
}

void CarryAcrossClose(int fd) {
    if (fd < 0 || t_named.fd != fd || !JustBefore(t_named.call)) return;
    t_named.call = t_call;
    t_named.fd = -1;  // carried once: the descriptor is gone
}

}  // namespace kestravo::host::posix
