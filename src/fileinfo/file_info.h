// SPDX-License-Identifier: MIT
// GETFILEINFO and SETFILEINFO: moving a file's attributes, size and time
// stamp between the file named by a FILEINFO record's Name and the record.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

// Size is a signed 32-bit field (and the compare result file's positions and
// sizes are signed 32-bit numbers): a file of 2 GiB or more cannot be told
// in it, so it reads as this value, the largest the field holds, never a
// negative number and never a small number that wrapped around. A file of
// exactly 2^31 - 1 bytes reads the same. Callers that copy or compare a file
// with this Size read it to its end and do not go by Size.
inline constexpr int32_t kLargestSizeField = 0x7FFFFFFF;

// The Size field for a file of `bytes` bytes.
constexpr int32_t SizeField(uint64_t bytes) {
    return bytes < static_cast<uint64_t>(kLargestSizeField) ? static_cast<int32_t>(bytes)
                                                            : kLargestSizeField;
}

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
