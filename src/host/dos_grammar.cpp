// SPDX-License-Identifier: MIT
#include "host/dos_grammar.h"

namespace kestravo::host::dos {

namespace {

// Splits a DOS name into its drive letter, its root and network marks and the remaining path, and
// folds path text into a relative path joined by '/'. SplitName only classifies the text;
// AddComponents does the resolving, applying "." and ".." to the directory the caller passes in.
void Push(std::string& relative, std::string_view component) {
    if (!relative.empty()) relative += '/';
    relative.append(component);
}

void Pop(std::string& relative) {
    // With no '/' left the whole text goes, so a ".." at the root stays at the root.
    size_t at = relative.rfind('/');
    relative.erase(at == std::string::npos ? 0 : at);
}

}  // namespace

NameText SplitName(std::string_view name) {
    NameText text;
    if (name.find('\0') != std::string_view::npos) {
        text.hasNul = true;
        return text;
    }
    if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
        text.drive = Upper(name[0]);
        name.remove_prefix(2);
    } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        text.network = true;
    }
    text.rooted = !name.empty() && IsSeparator(name[0]);
    text.path = name;
    return text;
}

// *kept only ever shrinks, to the shortest length relative was cut to: "GAMES/SAVE" with "..\X"
// gives "GAMES/X" and lowers a *kept of 10 to 5.
void AddComponents(std::string& relative, std::string_view text, bool dropFinalDot, size_t* kept) {
    auto pop = [&] {
        Pop(relative);
        if (kept != nullptr && relative.size() < *kept) *kept = relative.size();
    };
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !IsSeparator(text[i])) ++i;
        if (start == i) break;
        std::string_view component = text.substr(start, i - start);
        if (component == ".") continue;
        if (component == "..") {
            pop();
            continue;
        }
        Push(relative, component);
    }
    if (dropFinalDot && !relative.empty() && relative.back() == '.') {
        relative.pop_back();
        if (kept != nullptr && relative.size() < *kept) *kept = relative.size();
        size_t at = relative.rfind('/');
        // A final "..." has just become "..", which the loop above took for an ordinary component.
        if (std::string_view(relative).substr(at == std::string::npos ? 0 : at + 1) == "..") {
            pop();  // the ".." itself
            pop();  // and the parent it stands for
        }
    }
}

}  // namespace kestravo::host::dos
