// The compare result reader: OPENCOMPAREFILE, CHECKCOMPAREATTR,
// GETCOMPAREERRNUM, GETCOMPAREERRREC and CLOSECOMPAREFILE.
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
