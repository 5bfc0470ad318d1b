// COMPAREFILE: compares two files byte by byte into a new compare result file.
#pragma once

#include <cstdint>

#include "frame/short_str.h"

namespace kestravo {

uint8_t CompareFile(const ShortStr& file1, const ShortStr& file2,
                    uint8_t* resultName, uint16_t resultCap);

}  // namespace kestravo
