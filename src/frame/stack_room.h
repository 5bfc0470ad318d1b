// SPDX-License-Identifier: MIT
// CheckStackRoom: every exported operation first makes sure that the calling
// thread's stack still holds its working storage plus a reserve of 1024
// bytes, and raises the fatal error 202 otherwise, so that a caller on a small
// stack gets a clear error instead of a crash. Operations with large buffers
// keep them in an inner routine that runs only after the check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestravo {

inline constexpr size_t kStackReserve = 1024;

// Free bytes below the caller's frame on the calling thread's stack.
size_t FreeStackBytes();

// Raises RunError(202, offset) when size + kStackReserve bytes do not fit.
void CheckStackRoom(size_t size, uint16_t offset);

}  // namespace kestravo
