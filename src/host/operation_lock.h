// SPDX-License-Identifier: MIT
// The process-wide lock under which the library's exported operations run,
// one at a time: they share the library-wide state (the pending I/O result,
// the generator seed) and the host's drive table. A thread takes it once, at
// the start of its outermost operation, and the operations that one calls
// run under that hold; so it is taken by no thread that already holds it,
// and it is not recursive.
//
// Each host provides it. Where the host can copy a process (fork), only the
// copying thread lives on in the copy, and a lock another thread held would
// never be released there: the lock is free in the copy whoever held it, and
// the callback given to Start runs there, once the lock is free, to undo what
// such an interrupted operation left behind.
#pragma once

namespace kestravo::host {

class OperationLock {
public:
    OperationLock();
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

    // Called once when the library is loaded, before any operation runs.
    // inCopy (may be null) runs in a copy of the process, as said above.
    static void Start(void (*inCopy)());
};

}  // namespace kestravo::host
