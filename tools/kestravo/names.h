// SPDX-License-Identifier: MIT
// File names on the command line. A DOS name (a drive letter and colon in
// front, or a backslash anywhere: "D:\DATA\A.TXT", "sub\a.txt") goes to the
// library as it is. Any other name is a host path and names the host file of
// that path, as cp or cat would read it: "/tmp/x" is /tmp/x even while the
// working directory lies on a mapped drive (where the library would read it
// from that drive's root), ".." climbs as the host climbs (above a drive's
// root, through symbolic links), and a final dot is part of the name. Such a
// name is handed to the library as kestravo_dos_name spells it whenever the
// library's own reading of it could reach another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

namespace kestravo::tool {

struct Operand {
    std::string given;    // as on the command line: what messages show
    std::string library;  // what the library's operations are given
};

// Whether name is a DOS name rather than a host path.
bool IsDosName(std::string_view name);

// The operand for a name from the command line. Throws Failure for a host
// path that no name reaches (no drive holds it, a component holds a
// backslash) and for one whose DOS name is longer than 255 characters.
Operand NameOperand(const std::string& given);

// The host path of the file that a name reaches, as every operation given
// it would reach it (kestravo_host_path); nothing when it reaches none, and
// then *code (when given) says why.
std::optional<std::string> HostPathOf(const std::string& libraryName, uint8_t* code = nullptr);

// A DOS name that reaches the host file at hostPath (kestravo_dos_name);
// nothing when none does.
std::optional<std::string> DosNameOf(const std::string& hostPath);

// The names of a call for the messages of failure.h.
CallNames NamesOf(const Operand& first, const Operand& second = {});

}  // namespace kestravo::tool
