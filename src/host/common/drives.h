// SPDX-License-Identifier: MIT
// The drive table: which DOS drive letters exist on this host, where their
// roots are in the host's file system, what their current directories are
// and which drive is current.
//
// At load the table is C rooted at "/" and the entries of KESTRAVO_DRIVES
// (host/common/drive_config.h), which may also move C. A drive follows the
// process's working directory: the drive whose root is the deepest one that
// holds the working directory is the current drive, standing in the working
// directory below its root; every other drive stands at its root. When no
// drive holds the working directory, C is the current drive (or, without C,
// the first drive there is), at its root, and a relative name without a
// drive letter stays in the working directory itself (see host/names.h).
//
// Tests install drives with current directories of their own and fix the
// current drive with SetDrive and SetCurrentDrive, and put the default
// back with ResetDrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/drive_config.h"

namespace kestravo::host {

struct Drive {
    // Absolute host path of the drive's root, without a trailing '/' except
    // for the host root "/" itself.
    std::string root;
    // The current directory below the root in DOS form ("GAMES\SAVE", "" at
    // the root). Unset: follow the process's working directory.
    std::optional<std::string> currentDir;
};

// letter is 'A'..'Z' (either case); other letters are ignored.
void SetDrive(char letter, Drive drive);
void RemoveDrive(char letter);
// Fixes the current drive, whatever the working directory.
void SetCurrentDrive(char letter);
// C at "/", following the working directory; nothing fixed, nothing rejected.
void ResetDrives();

// The table the library starts with: the default, and the entries of
// KESTRAVO_DRIVES when it is set. Run once, at load.
void LoadDrives();

// The default table with the sound entries of spec (KESTRAVO_DRIVES) mapped;
// the others are kept for RejectedDrives.
void ConfigureDrives(std::string_view spec);
// The entries of the last ConfigureDrives that were left out.
const std::vector<RejectedDrive>& RejectedDrives();

// Maps letter to hostRoot (an absolute existing directory, canonicalised),
// following the working directory; a null hostRoot removes the letter.
// 0, RC_INVALIDDRIVE for a letter outside A..Z, RC_PATHNOTFOUND for a root
// that is not an absolute existing directory.
uint16_t MapDrive(char letter, const char* hostRoot);

std::optional<Drive> FindDrive(char letter);
// The same without a copy: the table's own entry, or null. It stands until
// the table next changes.
const Drive* DriveOf(char letter);

// The drive whose root is the deepest one that holds hostPath (an absolute
// host path without "." or ".." components), and in *below the components
// under that root ("" for the root itself); 0 when no drive holds it.
char DriveHolding(std::string_view hostPath, std::string_view* below);

// Where the process's working directory lies in the table. The working
// directory is read once per exported operation (host/common/working_directory.h).
struct WorkingPlace {
    uint16_t code = 0;     // RC_PATHNOTFOUND when the working directory cannot be told
    char letter = 0;       // the drive that holds it, 0 when none does
    std::string cwd;       // its host path
    std::string relative;  // below that drive's root, components joined by '/'
};
WorkingPlace PlaceWorkingDirectory();

// The current directory of drive letter below its root, components joined by
// '/' ("" at the root): its own current directory, or, for a drive that
// follows the working directory, the working directory below its root when
// this drive holds it (else its root). Fails with RC_PATHNOTFOUND when the
// working directory cannot be told (it is gone).
uint16_t DriveDirectory(char letter, const Drive& drive, std::string& relative);

// The current drive's letter. *onNoDrive, when given, is set when the
// current drive was not fixed and no drive holds the working directory.
char CurrentDriveLetter(bool* onNoDrive = nullptr);

}  // namespace kestravo::host
