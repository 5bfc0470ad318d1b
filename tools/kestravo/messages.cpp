// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

namespace kestravo::tool {

namespace {

// Writes messages and yes-or-no questions to standard error under a common prefix. commandName is
// the state they share: Prefix reads it afresh for each message, so SetCommandName must run before
// Warn or Ask for the command to show.
std::string commandName;

std::string Prefix() { return commandName.empty() ? "kestravo: " : "kestravo " + commandName + ": "; }

}  // namespace

std::string Quote(std::string_view name) {
    std::string text = "'";
    for (const char c : name) {
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and
        // become '?'.
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return text + "'";
}

void SetCommandName(std::string_view command) { commandName = command; }

void Warn(std::string_view text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%.*s\n", Prefix().c_str(), static_cast<int>(text.size()), text.data());
}

bool Ask(std::string_view question) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%.*s ", Prefix().c_str(), static_cast<int>(question.size()),
                 question.data());
    std::fflush(stderr);
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
    const char* at = line;
    while (*at == ' ' || *at == '\t') ++at;
    return *at == 'y' || *at == 'Y';
}

}  // namespace kestravo::tool
