// SPDX-License-Identifier: MIT
// GETFILEINFO and SETFILEINFO: moving a file's attributes, size and time
// stamp between the file named by a FILEINFO record's Name and the record.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

uint8_t GetFileInfo(FILEINFO& info);
uint8_t SetFileInfo(const FILEINFO& info);

}  // namespace kestravo
