// SPDX-License-Identifier: MIT
// The grammar of a DOS name, by its text alone: no system call, no drive
// table, no file system. Name resolution (host/names.h) builds on it.
//
// A name is an optional drive letter and colon, then a path whose components
// are separated by '\' or '/'. A path that starts with a separator is taken
// from the drive's root, any other from the drive's current directory. Two
// leading separators with no drive letter make a network (UNC) name. "."
// names the directory itself and ".." its parent (at the root, the root).
// A final dot on the last component means "no extension": "README." is
// "README".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/common/ascii.h"

namespace kestravo::host::dos {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The parts a name's text is made of.
struct NameText {
    char drive = 0;         // the drive letter given, upper case; 0 when none
    bool hasNul = false;    // a NUL inside: the name stands for no file
    bool network = false;   // "\\server\share" (no drive letter given)
    bool rooted = false;    // the path starts with a separator
    std::string_view path;  // what follows the drive letter and colon
};
NameText SplitName(std::string_view name);

// Appends the components of a DOS path text to relative (components joined
// by '/'), resolving "." and ".." as text; ".." at the root stays at the
// root. Empty components (doubled or trailing separators) are skipped. With
// dropFinalDot, a final dot on the last component of the result is removed
// ("README." is "README"; "..." is "..", the parent). It is the result's last
// component, not the text's, so that "X.\." names what its full DOS form "X."
// names. *kept, when given, is lowered to the shortest length relative is cut
// back to, so that relative[0, *kept) is what is left of its first contents.
void AddComponents(std::string& relative, std::string_view text, bool dropFinalDot,
                   size_t* kept = nullptr);
// The same for the components in path[base, end) (path[0, base) is left
// alone, a root, say); *kept counts from base.
void AddComponents(std::string& path, size_t base, std::string_view text, bool dropFinalDot,
                   size_t* kept = nullptr);

}  // namespace kestravo::host::dos
