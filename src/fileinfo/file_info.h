// SPDX-License-Identifier: MIT
// GETFILEINFO and SETFILEINFO: moving a file's attributes, size and time
// stamp between the file named by a FILEINFO record's Name and the record.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

uint8_t GetFileInfo(FILEINFO& info);
// GETFILEINFO for an operation that reads the file next (COPYFILE): with
// RC_OK the file is left open for reading in info.FileVar, at its start,
// instead of being closed and opened again. Any other answer leaves the
// record as GETFILEINFO does.
uint8_t GetFileInfoAndHold(FILEINFO& info);
uint8_t SetFileInfo(const FILEINFO& info);

}  // namespace kestravo
