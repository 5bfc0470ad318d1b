// SPDX-License-Identifier: MIT
#include "result_name.h"

namespace kestravo::tool {

std::optional<std::string> ResultFileLocalName(std::string_view dosName) {
    const size_t slash = dosName.rfind('\\');
    std::string_view last = slash == std::string_view::npos ? dosName : dosName.substr(slash + 1);
    // Just one dot goes, so ABCDEFGH.. still has nine characters and fails the length test.
    if (last.ends_with('.')) last.remove_suffix(1);
    if (last.size() != 8) return std::nullopt;
    // Lower-case letters and digits are refused too, whatever the locale.
    for (const char c : last)
        if (c < 'A' || c > 'Z') return std::nullopt;
    return std::string(last);
}

}  // namespace kestravo::tool
