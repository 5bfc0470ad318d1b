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

// The same probe, for an operation that opens the file for reading next
// (GETFILEINFO, SETFILEINFO): the probe's descriptor is open for reading
// only, so with RC_OK it is not closed but left open in `held` (bound to the
// name, record size 1) to serve as that open. With any other code `held` is
// bound and closed, and the caller opens the file itself.
uint8_t ProbeAndHold(const ShortStr& name, FileControlBlock& held);

}  // namespace kestravo
