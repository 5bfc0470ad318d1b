// SPDX-License-Identifier: MIT
// SEPARATEFILENAME and BuildFullName: splitting a path into drive, directory,
// name and extension (upper case, current drive and directory filled in) and
// joining the parts back into the normalised path by which names are compared.
#pragma once

#include <cstdint>

#include "frame/short_str.h"
#include "kestravo.h"

namespace kestravo {

void SeparateFileName(const ShortStr& path, char& drive,
                      uint8_t* dir, uint16_t dirCap,
                      uint8_t* name, uint16_t nameCap,
                      uint8_t* ext, uint16_t extCap);

// Drive, ":", Dir, Name, ".", Ext joined, cut at 255 characters.
ShortStr BuildFullName(char drive, const uint8_t* dir, const uint8_t* name, const uint8_t* ext);

// Split path into the Drive, Dir, Name and Ext fields of record (capacity 255
// each) and return the normalised path built from them.
ShortStr NormalisePath(const ShortStr& path, FILEINFO& record);

}  // namespace kestravo
