// SPDX-License-Identifier: MIT
// FILEEXIST: the library's common probe. It opens the named file for reading
// and writing and closes it again; RC_OK when that worked, else the open's
// code (low byte of the pending I/O result it left).
#pragma once

#include <cstdint>

#include "frame/short_str.h"

namespace kestravo {

uint8_t FileExist(const ShortStr& name);

}  // namespace kestravo
