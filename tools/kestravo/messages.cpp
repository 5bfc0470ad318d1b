// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

namespace kestravo::tool {

namespace {
std::string commandName;
}  // namespace

std::string Quote(std::string_view name) {
    std::string text = "'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return text + "'";
}

void SetCommandName(std::string_view command) { commandName = command; }

void Warn(std::string_view text) {
    std::fflush(stdout);
    const std::string prefix = commandName.empty() ? "kestravo: " : "kestravo " + commandName + ": ";
    std::fprintf(stderr, "%s%.*s\n", prefix.c_str(), static_cast<int>(text.size()), text.data());
}

}  // namespace kestravo::tool
