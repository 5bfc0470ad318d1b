// SPDX-License-Identifier: MIT
// A file name given to COPYFILE, RENAMEFILE or COMPAREFILE, prepared for the
// work. The name is used exactly as the caller gave it: the host resolves it
// (against the drive's root or the real working directory, of any depth) at
// every file operation, so the file work reaches the very file the caller
// named, never an upper-cased, dot-stripped or shortened form of it.
#pragma once

#include <cstdint>
#include <string_view>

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

// How two names stand to each other as host files now, by the host's
// identity of each (device and inode, or the host's file index).
enum class Identity : uint8_t {
    Same,       // both are there: one file
    Different,  // both are there, two files; or only one of them is there
    Unknown,    // neither is there, or neither can be looked at
};
// The second name is looked at first: an operation goes on with the first
// (it probes it next), and the probe's look before its open may use the
// status just read.
Identity HostIdentity(std::string_view first, std::string_view second);

// True when the two operands reach one host file: both exist and have the
// same device and inode, or neither can be identified and both resolve to the
// same host path (a destination that does not exist yet). Operands whose code
// is not RC_OK reach no file and are never the same.
bool SameFile(const FileOperand& a, const FileOperand& b);

}  // namespace kestravo
