// SPDX-License-Identifier: MIT
// RunError: the fatal run-time error. It shows "Runtime error NNN at
// UUUU:OOOO." on one line of standard error and ends the calling process with
// the exit code NNN mod 256. While the library is being loaded it makes the
// load fail instead. Inside an exported operation it unwinds to the
// operation's boundary (frame/operation.h), which cleans up and then ends
// the process or, in the thread's return mode, makes the operation return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestravo {

inline constexpr uint16_t kCodeUnit = 1;

// The message for an error number and a check location, built afresh from
// the template "Runtime error 000 at 0000:0000.".
std::string FormatRunError(uint16_t number, uint16_t unit, uint16_t offset);

// The same into a buffer of kRunErrorLength + 1 bytes, NUL-ended; it needs
// no heap and little stack, for the ways out with almost no stack left.
inline constexpr size_t kRunErrorLength = 31;
void FormatRunErrorTo(char* out, uint16_t number, uint16_t unit, uint16_t offset);

[[noreturn]] void RunError(uint16_t number, uint16_t offset);

}  // namespace kestravo
