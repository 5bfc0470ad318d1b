// SPDX-License-Identifier: MIT
#include "frame/run_error.h"

#include <cstdlib>
#include <cstring>

#include "frame/library_state.h"
#include "frame/operation.h"
#include "frame/run_error_internal.h"
#include "host/host.h"

namespace kestravo {

namespace {

void PutDecimal(char* text, size_t at, unsigned value) {
    for (size_t i = 0; i < 3; ++i) {
        text[at + 2 - i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void PutHex(char* text, size_t at, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < 4; ++i) {
        text[at + 3 - i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

constexpr char kTemplate[] = "Runtime error 000 at 0000:0000.";
static_assert(sizeof kTemplate == kRunErrorLength + 1);

}  // namespace

void FormatRunErrorTo(char* out, uint16_t number, uint16_t unit, uint16_t offset) {
    std::memcpy(out, kTemplate, sizeof kTemplate);
    PutDecimal(out, 14, number & 0xFF);
    PutHex(out, 21, unit);
    PutHex(out, 26, offset);
}

std::string FormatRunError(uint16_t number, uint16_t unit, uint16_t offset) {
    char text[kRunErrorLength + 1];
    FormatRunErrorTo(text, number, unit, offset);
    return std::string(text, kRunErrorLength);
}

void RunError(uint16_t number, uint16_t offset) {
    LibraryState& state = State();
    if (state.Initialising) {
        char message[kRunErrorLength + 1];
        FormatRunErrorTo(message, number, kCodeUnit, offset);
        host::Table().ShowFatal(message, kRunErrorLength);
        state.ExitStatus = 0;
        throw LoadAborted{};
    }
    // The boundary shows the message (or, in return mode, does not) once
    // the operation has been unwound and cleaned up.
    if (InOperation()) EndOperation(number, kCodeUnit, offset);
    // Called outside any exported operation (the library's own tests of its
    // internals): the message, then the end of the process, at once.
    char message[kRunErrorLength + 1];
    FormatRunErrorTo(message, number, kCodeUnit, offset);
    host::Table().ShowFatal(message, kRunErrorLength);
    host::Table().Terminate(number % 256);
    // A host that came back from Terminate still must not let the check pass.
    std::_Exit(number % 256);
}

}  // namespace kestravo
