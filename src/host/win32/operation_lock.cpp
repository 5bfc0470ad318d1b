// SPDX-License-Identifier: MIT
#include "host/operation_lock.h"

#include "host/operation_scope.h"
#include "host/win32/win32.h"

namespace kestravo::host {

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;

}  // namespace

OperationLock::OperationLock() { AcquireSRWLockExclusive(&g_lock); }
OperationLock::~OperationLock() { ReleaseSRWLockExclusive(&g_lock); }

// Windows copies no process: a child starts with a library of its own.
void OperationLock::Start(void (*)()) {}

// The Win32 host keeps nothing from one host call to the next.
void BeginHostScope() {}
void EndHostScope(bool) {}

}  // namespace kestravo::host
