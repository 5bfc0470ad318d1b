// SPDX-License-Identifier: MIT
// The one library-wide instance of state, shared by every caller, and the
// process-wide lock that serialises the exported operations.
#pragma once

#include <cstdint>

namespace kestravo {

struct LibraryState {
    uint16_t ExitStatus = 0;          // 1 once loaded; the fatal error number after RunError
    uint16_t ErrorUnit = 0;           // code unit of the failed check (0: none)
    uint16_t ErrorOffset = 0;         // offset of the failed check within its unit
    bool Initialising = false;        // true while LibraryInit runs
    uint16_t PendingIoResult = 0;     // code of the last failed file operation
    uint32_t GeneratorSeed = 0;       // seed of the free-name generator
};

LibraryState& State();

// Held for the whole of every exported operation. Recursive, because exported
// operations call each other as ordinary functions. Reset in a forked child
// so that the child can use the library even when another thread of the
// parent held the lock at the fork.
class ApiLock {
public:
    ApiLock();
    ~ApiLock();
    ApiLock(const ApiLock&) = delete;
    ApiLock& operator=(const ApiLock&) = delete;
};

// The library's entry at load (run by a shared-object constructor) and its
// test seam: returns ExitStatus (1 loaded, 0 failed).
uint16_t LibraryInit(uint16_t heapSize);

}  // namespace kestravo
