// SPDX-License-Identifier: MIT
#include "frame/run_error.h"

#include <cstdlib>

#include "frame/library_state.h"
#include "frame/run_error_internal.h"
#include "host/host.h"

namespace kestravo {

namespace {

void PutDecimal(std::string& text, size_t at, unsigned value) {
    for (size_t i = 0; i < 3; ++i) {
        text[at + 2 - i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void PutHex(std::string& text, size_t at, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < 4; ++i) {
        text[at + 3 - i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace

std::string FormatRunError(uint16_t number, uint16_t unit, uint16_t offset) {
    std::string text = "Runtime error 000 at 0000:0000.";
    PutDecimal(text, 14, number & 0xFF);
    PutHex(text, 21, unit);
    PutHex(text, 26, offset);
    return text;
}

void RunError(uint16_t number, uint16_t offset) {
    LibraryState& state = State();
    state.ExitStatus = number;
    state.ErrorUnit = kCodeUnit;
    state.ErrorOffset = offset;
    std::string message = FormatRunError(number, kCodeUnit, offset);
    host::Table().ShowFatal(message.data(), message.size());
    if (state.Initialising) {
        state.ExitStatus = 0;
        throw LoadAborted{};
    }
    host::Table().Terminate(number % 256);
    // A host that came back from Terminate still must not let the check pass.
    std::_Exit(number % 256);
}

}  // namespace kestravo
