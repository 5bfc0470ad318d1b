// SPDX-License-Identifier: MIT
// A file name given to COPYFILE, RENAMEFILE or COMPAREFILE, prepared for the
// work. The name is used exactly as the caller gave it: the host resolves it
// (against the drive's root or the real working directory, of any depth) at
// every file operation, so the file work reaches the very file the caller
// named, never an upper-cased, dot-stripped or shortened form of it.
#pragma once

#include <cstdint>

#include "frame/short_str.h"
#include "kestravo.h"

namespace kestravo {

struct FileOperand {
    FILEINFO record;  // the record the operation reads and applies the file's properties with
    ShortStr name;    // the caller's name, as given
    uint8_t code = 0; // RC_PATHNOTFOUND when the name can reach no host file:
                      // empty, a NUL inside, a network name, a drive that does not exist
};

// Fill op from a caller's name.
void PrepareOperand(const ShortStr& name, FileOperand& op);

// True when the two operands reach one host file: both exist and have the
// same device and inode, or neither can be identified and both resolve to the
// same host path (a destination that does not exist yet). Operands whose code
// is not RC_OK reach no file and are never the same.
bool SameFile(const FileOperand& a, const FileOperand& b);

}  // namespace kestravo
