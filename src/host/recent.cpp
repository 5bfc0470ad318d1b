// SPDX-License-Identifier: MIT
#include "host/recent.h"

namespace kestravo::host::posix {

namespace {

thread_local uint64_t t_call = 0;
thread_local unsigned t_depth = 0;

struct HandleStatus {
    uint64_t call = 0;
    int fd = -1;
    struct stat st;
};
thread_local HandleStatus t_handle;

}  // namespace

void EnterOperation() {
    ++t_call;
    ++t_depth;
}

unsigned LeaveOperation() {
    ++t_call;
    if (t_depth > 0) --t_depth;
    return t_depth;
}

bool InOperation() { return t_depth > 0; }

void CountCall() { ++t_call; }

uint64_t CurrentCall() { return t_call; }

bool JustBefore(uint64_t call) { return call != 0 && call + 1 == t_call && t_depth > 0; }

void RememberHandleStatus(int fd, const struct stat& st) {
    t_handle.call = t_call;
    t_handle.fd = fd;
    t_handle.st = st;
}

const struct stat* RecentHandleStatus(int fd) {
    if (t_handle.fd != fd || !JustBefore(t_handle.call)) return nullptr;
    return &t_handle.st;
}

}  // namespace kestravo::host::posix
