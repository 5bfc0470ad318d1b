// SPDX-License-Identifier: MIT
// The one library-wide instance of state, shared by every caller, and the
// library's entry at load. The exported operations use it one at a time,
// under the host's operation lock (host/operation_lock.h); the fatal error
// that ends an operation is recorded per thread (frame/operation.h).
#pragma once

#include <cstdint>

namespace kestravo {

struct LibraryState {
    uint16_t ExitStatus = 0;          // 1 once loaded; 0 when loading failed
    bool Initialising = false;        // true while LibraryInit runs
    uint16_t PendingIoResult = 0;     // code of the last failed file operation
    uint32_t GeneratorSeed = 0;       // seed of the free-name generator
};

LibraryState& State();

// The library's entry at load (run by a shared-object constructor, after the
// host is set up) and its test seam: returns ExitStatus (1 loaded, 0 failed).
uint16_t LibraryInit(uint16_t heapSize);

}  // namespace kestravo
