// SPDX-License-Identifier: MIT
// The compare result reader: OPENCOMPAREFILE, CHECKCOMPAREATTR,
// GETCOMPAREERRNUM, GETCOMPAREERRREC and CLOSECOMPAREFILE. The open file
// lives in the caller's record (FileVar); the other four work on a copy of
// the record, which reaches the same open file. docs/compare-format.md
// describes the answers, the choices for odd indexes and short files, and
// the fatal errors.
#pragma once

#include <cstdint>

#include "kestravo.h"

namespace kestravo {

uint8_t OpenCompareFile(FILEINFO& info);
uint8_t CheckCompareAttr(FILEINFO info, uint16_t& flags);
int32_t GetCompareErrNum(FILEINFO info);
uint8_t GetCompareErrRec(FILEINFO info, int32_t index, uint8_t* rec);
void CloseCompareFile(FILEINFO info);

}  // namespace kestravo
