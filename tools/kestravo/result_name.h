// SPDX-License-Identifier: MIT
// The name COMPAREFILE hands back, e.g. C:\TMP\X\ABCDEFGH. (the full path of
// the new result file, which it always creates in the current directory).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestravo::tool {

// The result file's own name, the eight capital letters after the last
// backslash, without the final dot; nothing when the name does not end that
// way (a buffer too small for the path would cut it), so that the tool never
// opens or removes a file that it did not make.
std::optional<std::string> ResultFileLocalName(std::string_view dosName);

}  // namespace kestravo::tool
