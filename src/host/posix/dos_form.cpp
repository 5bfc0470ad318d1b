// SPDX-License-Identifier: MIT
// From a host path back to a DOS name that reaches it: the inverse of name
// resolution (host/names.h), through the drive table.
#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/common/drives.h"
#include "host/common/working_directory.h"
#include "host/host.h"
#include "host/names.h"
#include "kestravo.h"

namespace kestravo::host {
namespace {

constexpr size_t kDosNameCapacity = 255;

// Takes the last component off an absolute path; "/" stays "/".
void PopComponent(std::string& path) {
    const size_t slash = path.rfind('/');
    path.erase(slash == 0 ? 1 : slash);
}

// Appends the '/'-separated components of text to the absolute path path,
// "." and empty components dropped and ".." taken as the textual parent.
void AppendComponents(std::string& path, std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view component = text.substr(start, end - start);
        if (component == "..") {
            PopComponent(path);
        } else if (!component.empty() && component != ".") {
            if (path.back() != '/') path += '/';
            path += component;
        }
        start = end + 1;
    }
}

// Where the last ".." component of text ends (the index just past it), or 0
// when text has none.
size_t EndOfLastParent(std::string_view text) {
    size_t found = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "..") found = end;
        start = end + 1;
    }
    return found;
}

// The canonical form of the directory path names, or "" when the host
// cannot resolve it.
std::string RealDirectoryOf(const std::string& path) {
    char resolved[PATH_MAX];
    if (Table().RealDirectory(path.c_str(), resolved, sizeof resolved, nullptr) != 0) return {};
    return resolved;
}

// Whether dir (absolute, canonical) holds path strictly below it; *below
// then holds the components under it.
bool Below(std::string_view dir, std::string_view path, std::string_view* below) {
    if (dir == "/") {
        *below = path.substr(1);
        return !below->empty();
    }
    if (path.size() <= dir.size() + 1 || path.substr(0, dir.size()) != dir || path[dir.size()] != '/') {
        return false;
    }
    *below = path.substr(dir.size() + 1);
    return true;
}

// The DOS spelling of host components joined by '/': '\' between them, and
// one more dot after a last component that ends in a dot, since the name
// rules take a final dot off. Empty when a component holds a backslash,
// which the name rules would take for a separator.
bool DosComponents(std::string_view below, std::string& out) {
    if (below.find('\\') != std::string_view::npos) return false;
    for (char c : below) out += c == '/' ? '\\' : c;
    if (!below.empty() && below.back() == '.') out += '.';
    return true;
}

}  // namespace

DosFullName DosNameOfHostPath(std::string_view hostPath) {
    DosFullName out;
    if (hostPath.empty()) {
        out.code = RC_FILENOTFOUND;
        return out;
    }
    if (hostPath.find('\0') != std::string_view::npos) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    const std::string* cwd = nullptr;
    const uint16_t cwdCode = OperationWorkingDirectory(&cwd);
    const bool relative = hostPath.front() != '/';
    if (relative && cwdCode != 0) {
        out.code = cwdCode;
        return out;
    }

    // The host takes ".." as the parent of what the path has reached so far,
    // through symbolic links: the text up to the last ".." is resolved by the
    // host, the rest (which holds none) as text.
    std::string path = relative ? *cwd : std::string("/");
    std::string_view rest = hostPath;
    if (const size_t parent = EndOfLastParent(hostPath); parent != 0) {
        std::string head = relative ? *cwd + "/" : std::string();
        head.append(hostPath.substr(0, parent));
        std::string real = RealDirectoryOf(head);
        if (!real.empty()) {
            path = std::move(real);
            rest = hostPath.substr(parent);
        }
    }
    AppendComponents(path, rest);

    std::string_view below;
    char letter = DriveHolding(path, &below);
    if (letter == 0 && path != "/") {
        // No drive holds the path as written; its directory may still lie on
        // one through a symbolic link.
        std::string directory = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
        std::string real = RealDirectoryOf(directory);
        if (!real.empty() && real != directory) {
            std::string last = path.substr(path.rfind('/') + 1);
            path = std::move(real);
            AppendComponents(path, last);
            letter = DriveHolding(path, &below);
        }
    }
    if (letter == 0) {
        out.code = RC_INVALIDDRIVE;
        return out;
    }

    std::string full;
    full += letter;
    full += ":\\";
    const bool fullNameable = DosComponents(below, full);
    if (fullNameable && full.size() <= kDosNameCapacity) {
        out.name = std::move(full);
        return out;
    }
    // Too long on its drive: the name below the working directory, which
    // every operation resolves against the same directory.
    std::string_view under;
    if (cwdCode == 0 && Below(*cwd, path, &under)) {
        std::string near;
        if (under.size() >= 2 && under[1] == ':') near = ".\\";
        if (DosComponents(under, near) && (near.size() <= kDosNameCapacity || !fullNameable)) {
            out.name = std::move(near);
            return out;
        }
    }
    if (!fullNameable) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    out.name = std::move(full);
    return out;
}

}  // namespace kestravo::host
