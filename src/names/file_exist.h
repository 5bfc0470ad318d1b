// SPDX-License-Identifier: MIT
// FILEEXIST: the library's common probe. It opens the named file for reading
// and writing and closes it again; RC_OK when that worked, else the open's
// code (low byte of the pending I/O result it left). The empty name, and one
// that starts with a NUL (which binds as empty), would reach the caller's
// standard input through the file layer: they name no file, and the probe
// answers RC_FILENOTFOUND for them without opening anything.
#pragma once

#include <cstdint>

#include "frame/short_str.h"
#include "kestravo.h"

namespace kestravo {

uint8_t FileExist(const ShortStr& name);

// Whether a probe's code lets the operation go on: the file opens, or it is
// there but may not be written (read-only, another user's, a read-only
// mount), which stands neither in the way of reading it nor of the
// operation's own open, whose check answers for what that open refuses.
constexpr bool FilePresent(uint8_t probeCode) {
    return probeCode == RC_OK || probeCode == RC_ACCESSDENIED;
}

// What an operation that probes a file does with it next.
enum class HoldFor : uint8_t {
    Reading,   // reads it (GETFILEINFO, a copy's source)
    Changing,  // sets its stamp and attributes (SETFILEINFO)
};

// The probe of an operation that opens the file next, for an operation that
// goes on alike for RC_OK and RC_ACCESSDENIED: the probe's open is that very
// open (for reading, or to change the file, as the file layer's OpenForReading
// and OpenToChange answer), so with RC_OK the file is left open in `held`
// (bound to the name, record size 1) and is not opened again. RC_OK then
// also stands for a file that may be read but not written (Reading), or a
// read-only file the caller may make writable (Changing). With any other
// code `held` is bound and closed.
uint8_t ProbeAndHold(const ShortStr& name, HoldFor use, FileControlBlock& held);

}  // namespace kestravo
