// SPDX-License-Identifier: MIT
// The C++ companion header on its own, with the C header under it.
#include "kestravo.hpp"

std::string header_check(std::string_view name) {
    const kestravo::short_str text(name);
    return kestravo::describe(kestravo::result::not_open) + text.str();
}
