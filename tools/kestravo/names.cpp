// SPDX-License-Identifier: MIT
#include "names.h"

#include <vector>

#include "failure.h"
#include "kestravo.hpp"
#include "kestravo_ext.h"
#include "messages.h"

namespace kestravo::tool {

namespace {

// Whether the library reads a name that starts with '/' as the host does:
// the working directory lies on a drive, and that drive's root is the
// host's root.
bool RootIsHostRoot() {
    static const bool answer = [] {
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            char root[8] = {};  // enough to tell "/" from any other root
            const int state = kestravo_drive_info(letter, root, sizeof root, nullptr, 0);
            if (state > 0) return state == 1 && std::string_view(root) == "/";
        }
        return false;
    }();
    return answer;
}

// Whether the library's reading of a host path may reach another file than
// the host's: a name from the root while the current drive is not rooted at
// the host's root, "..", which the library takes as text and stops at a
// drive's root, and a final dot, which the library takes off. A name too
// long for the library may have a DOS name that fits (relative to the
// working directory, through a drive deep down).
bool NeedsDosName(std::string_view name) {
    if (name.size() > short_str_capacity) return true;
    if (name.starts_with('/') && !RootIsHostRoot()) return true;
    size_t start = 0;
    std::string_view last;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component == "..") return true;
        if (!component.empty()) last = component;
        start = end + 1;
    }
    return last.size() > 1 && last != ".." && last.back() == '.';
}

// One of the library's translations between names and host paths
// (kestravo_dos_name, kestravo_host_path), with room for any length.
using Translation = decltype(&kestravo_host_path);
uint8_t Translate(Translation translate, const std::string& from, std::string& to) {
    std::vector<char> text(from.size() + 512);
    size_t length = 0;
    uint8_t code = translate(from.c_str(), text.data(), text.size(), &length);
    if (code == RC_BUFFERTOOSMALL) {
        text.resize(length + 1);
        code = translate(from.c_str(), text.data(), text.size(), &length);
    }
    if (code == RC_OK) to.assign(text.data(), length);
    return code;
}

}  // namespace

bool IsDosName(std::string_view name) {
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return drive || name.find('\\') != std::string_view::npos;
}

Operand NameOperand(const std::string& given) {
    if (IsDosName(given) || given.empty() || !NeedsDosName(given)) return {given, given};
    std::string library;
    switch (Translate(kestravo_dos_name, given, library)) {
        case RC_OK: break;
        case RC_INVALIDDRIVE:
            throw Failure(Quote(given) + ": no drive holds it (see 'kestravo drives')");
        default: throw Failure(Quote(given) + ": no DOS name reaches it");
    }
    if (library.size() > short_str_capacity) {
        const std::string length = given.size() > short_str_capacity
                                       ? std::to_string(given.size()) + " characters"
                                       : "its DOS name has " + std::to_string(library.size());
        throw Failure(Quote(given) + ": name too long: " + length + ", at most 255 fit");
    }
    return {given, std::move(library)};
}

std::optional<std::string> HostPathOf(const std::string& libraryName, uint8_t* why) {
    std::string host;
    const uint8_t code = Translate(kestravo_host_path, libraryName, host);
    if (why != nullptr) *why = code;
    if (code != RC_OK) return std::nullopt;
    return host;
}

std::optional<std::string> DosNameOf(const std::string& hostPath) {
    std::string name;
    if (Translate(kestravo_dos_name, hostPath, name) != RC_OK) return std::nullopt;
    return name;
}

CallNames NamesOf(const Operand& first, const Operand& second) {
    CallNames names;
    names.name1 = first.given;
    names.name2 = second.given;
    if (first.library != first.given) names.library1 = first.library;
    if (second.library != second.given) names.library2 = second.library;
    return names;
}

}  // namespace kestravo::tool
