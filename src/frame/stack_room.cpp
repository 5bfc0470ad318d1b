// SPDX-License-Identifier: MIT
#include "frame/stack_room.h"

#include <cstdint>
#include <limits>

#include "frame/run_error.h"
#include "host/host.h"
#include "kestravo.h"

namespace kestravo {

// The frame address, not the address of a local: with a sanitizer's fake
// stacks a local may live on the heap, the frame never does.
[[gnu::noinline]] size_t FreeStackBytes() {
    uintptr_t low = host::Table().StackLowBound();
    if (low == 0) return std::numeric_limits<size_t>::max();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > low ? here - low : 0;
}

void CheckStackRoom(size_t size, uint16_t offset) {
    if (FreeStackBytes() < size + kStackReserve) {
        RunError(RC_STACKOVERFLOW, offset);
    }
}

}  // namespace kestravo
