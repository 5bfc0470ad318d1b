// SPDX-License-Identifier: MIT
// The drive letters a user maps with KESTRAVO_DRIVES: LETTER=HOSTPATH entries
// separated by ';', for example "D=/srv/data;E=/mnt/backup". A letter is one
// of A..Z in either case; the host path is an absolute path to an existing
// directory. An entry that is not sound is left out with the reason why,
// never mapped in some other way: a letter outside A..Z, no '=', a path that
// is empty, relative, missing or not a directory, and a letter given more
// than once (every entry of that letter is left out, since which one was
// meant cannot be told). Empty entries (";;", a final ';') are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestravo::host {

struct DriveMapping {
    char letter;       // 'A'..'Z'
    std::string root;  // the directory's canonical host path (no symbolic link, no trailing '/')
};

struct RejectedDrive {
    char letter;         // the drive letter it names ('A'..'Z'), 0 when it names none
    std::string entry;   // the entry as it was given
    std::string reason;  // why it was left out, e.g. "the host path is not absolute"
};

struct DriveConfig {
    std::vector<DriveMapping> drives;
    std::vector<RejectedDrive> rejected;
};

DriveConfig ParseDriveConfig(std::string_view text);

// Whether path can be a drive's root: absolute and an existing directory.
// On success reason is empty and root holds the canonical path.
struct RootCheck {
    std::string root;
    std::string reason;
};
RootCheck CheckDriveRoot(std::string_view path);

}  // namespace kestravo::host
