// SPDX-License-Identifier: MIT
// From a host path back to a DOS name that reaches it: the inverse of name
// resolution (host/names.h), through the drive table.
#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The components of path relative to the directory dir (both absolute):
// ".." for each component of dir below what the two share, then the rest of
// path; *ups receives the number of "..". Empty when path is dir itself.
std::string RelativeTo(std::string_view dir, std::string_view path, size_t* ups) {
    auto components = [](std::string_view text) {
        std::vector<std::string_view> out;
        size_t start = 1;
        while (start < text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    const std::vector<std::string_view> from = components(dir), to = components(path);
    size_t shared = 0;
    while (shared < from.size() && shared < to.size() && from[shared] == to[shared]) ++shared;
    *ups = from.size() - shared;
    std::string out;
    for (size_t i = 0; i < *ups; ++i) out += out.empty() ? ".." : "/..";
    for (size_t i = shared; i < to.size(); ++i) {
        if (!out.empty()) out += '/';
        out += to[i];
    }
    return out;
}

// The DOS spelling of host components joined by '/': '\' between them, and
// one more dot after a last component that ends in a dot, since the name
// rules take a final dot off. Empty when a component holds a backslash,
// which the name rules would take for a separator.
// Whether root holds path (the root itself or below it).
bool DriveHoldsPath(std::string_view root, std::string_view path) {
    if (root == "/") return true;
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

// The number of components of a relative path joined by '/'.
size_t Depth(std::string_view relative) {
    if (relative.empty()) return 0;
    size_t n = 1;
    for (char c : relative) n += c == '/' ? 1 : 0;
    return n;
}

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
    std::string full;
    bool fullNameable = false;
    if (letter != 0) {
        full += letter;
        full += ":\\";
        fullNameable = DosComponents(below, full);
    }
    if (fullNameable && full.size() <= kDosNameCapacity) {
        out.name = std::move(full);
        return out;
    }
    // Too long on its drive, or on no drive: the name relative to the
    // working directory, which every operation resolves against the same
    // directory. ".." is
    // taken as text there and stops at the drive's root, so it may climb
    // only on the drive that holds the working directory, and only where
    // the file lies on that drive too; a working directory on no drive is
    // a root of its own, from which names only go down.
    if (cwdCode == 0) {
        const WorkingPlace place = PlaceWorkingDirectory();
        size_t ups = 0;
        const std::string relative = RelativeTo(*cwd, path, &ups);
        const Drive* drive = place.letter != 0 ? DriveOf(place.letter) : nullptr;
        const bool climbs = ups > 0 && place.code == 0 && drive != nullptr &&
                            DriveHoldsPath(drive->root, path) && ups <= Depth(place.relative);
        std::string near;
        if (!relative.empty() && (ups == 0 || climbs)) {
            if (relative.size() >= 2 && relative[1] == ':') near = ".\\";
            if (DosComponents(relative, near) && (near.size() <= kDosNameCapacity || !fullNameable)) {
                out.name = std::move(near);
                return out;
            }
        }
    }
    if (!fullNameable) {
        out.code = letter == 0 ? RC_INVALIDDRIVE : RC_PATHNOTFOUND;
        return out;
    }
    out.name = std::move(full);
    return out;
}

}  // namespace kestravo::host
