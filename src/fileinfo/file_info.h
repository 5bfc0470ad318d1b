// SPDX-License-Identifier: MIT
// GETFILEINFO and SETFILEINFO: moving a file's attributes, size and time
// stamp between the file named by a FILEINFO record's Name and the record.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

// GETFILEINFO. A regular file that is there but may not be read (the open
// for reading is refused) is answered from its status.
uint8_t GetFileInfo(FILEINFO& info);
// GETFILEINFO for an operation that reads the file next (COMPAREFILE, the
// copy of a move): a file that cannot be opened for reading ends in the
// fatal error at the open's check, before anything else is done.
uint8_t GetFileInfoToRead(FILEINFO& info);
// The same for COPYFILE: with RC_OK the file is left open for reading in
// info.FileVar, at its start, instead of being closed and opened again. Any
// other answer leaves the record as GETFILEINFO does.
uint8_t GetFileInfoAndHold(FILEINFO& info);
uint8_t SetFileInfo(const FILEINFO& info);

}  // namespace kestravo
