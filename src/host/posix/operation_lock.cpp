// SPDX-License-Identifier: MIT
#include "host/operation_lock.h"

#include <pthread.h>

namespace kestravo::host {

namespace {

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
void (*g_inCopy)() = nullptr;

// A child of fork has only the forking thread: a lock another thread held
// at the fork would never be released, so the child starts with a fresh,
// unlocked mutex.
void ResetInChild() {
    pthread_mutex_init(&g_mutex, nullptr);
    if (g_inCopy != nullptr) g_inCopy();
}

}  // namespace

OperationLock::OperationLock() { pthread_mutex_lock(&g_mutex); }
OperationLock::~OperationLock() { pthread_mutex_unlock(&g_mutex); }

void OperationLock::Start(void (*inCopy)()) {
    g_inCopy = inCopy;
    pthread_atfork(nullptr, nullptr, ResetInChild);
}

}  // namespace kestravo::host
