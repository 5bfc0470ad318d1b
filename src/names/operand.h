// SPDX-License-Identifier: MIT
// A file name given to COPYFILE, RENAMEFILE or COMPAREFILE, prepared for the
// work: its normalised path (which decides sameness) and its fully resolved
// name (which names exactly the caller's file and is used for all file work).
#pragma once

#include <cstdint>

#include "frame/short_str.h"
#include "kestravo.h"

namespace kestravo {

struct FileOperand {
    FILEINFO record;      // Drive, Dir, Name, Ext from the split
    ShortStr normalised;  // BuildFullName of the split
    ShortStr resolved;    // drive, absolute directory, last component as spelled
    uint8_t code = 0;     // RC_PATHNOTFOUND when the name cannot be resolved
                          // into a name the file layer can bind
};

// Fill op from a caller's name.
void PrepareOperand(const ShortStr& name, FileOperand& op);

// True when the two operands name one file: equal normalised paths, or two
// resolvable names of one existing file (same device and inode).
bool SameFile(const FileOperand& a, const FileOperand& b);

}  // namespace kestravo
