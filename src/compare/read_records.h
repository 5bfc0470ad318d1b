// SPDX-License-Identifier: MIT
// kestravo_read_records: a run of difference records of an open compare
// result file in one pass, with the bounds and codes of GETCOMPAREERRREC
// taken record by record.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

// Up to count records from record number first into out (6 bytes each);
// got receives how many were stored. The record is a copy of the caller's:
// it shares the open file, and the position is set here before reading.
uint8_t ReadRecords(FILEINFO info, int32_t first, int32_t count, uint8_t* out, int32_t& got);

}  // namespace kestravo
