// SPDX-License-Identifier: MIT
// COPYFILE and RENAMEFILE.
#pragma once

#include <cstdint>

#include "frame/short_str.h"

namespace kestravo {

uint8_t CopyFile(const ShortStr& source, const ShortStr& destination);
uint8_t RenameFile(const ShortStr& source, const ShortStr& destination);

}  // namespace kestravo
