// SPDX-License-Identifier: MIT
// The drive table: which DOS drive letters exist on this host, where their
// roots are in the host's file system, what their current directories are
// and which drive is current.
//
// The default table has one drive, C, rooted at "/", current, whose current
// directory is the process's working directory. Tests install drives of their
// own (own roots, own current directories) with SetDrive and put the default
// back with ResetDrives.
#pragma once

#include <optional>
#include <string>

namespace kestravo::host {

struct Drive {
    // Absolute host path of the drive's root, without a trailing '/' except
    // for the host root "/" itself.
    std::string root;
    // The current directory below the root in DOS form ("GAMES\SAVE", "" at
    // the root). Unset: follow the process's working directory, which must
    // then lie below the root (else the drive stands at its root).
    std::optional<std::string> currentDir;
};

// letter is 'A'..'Z'.
void SetDrive(char letter, Drive drive);
void RemoveDrive(char letter);
void SetCurrentDrive(char letter);
void ResetDrives();

std::optional<Drive> FindDrive(char letter);
char CurrentDriveLetter();

}  // namespace kestravo::host
