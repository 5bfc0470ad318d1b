// SPDX-License-Identifier: MIT
#include "host/names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <vector>

#include "host/drives.h"
#include "host/name_index.h"
#include "host/recent.h"
#include "host/resolve.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void Push(std::string& relative, std::string_view component) {
    if (!relative.empty()) relative += '/';
    relative.append(component);
}

void Pop(std::string& relative) {
    size_t at = relative.rfind('/');
    relative.erase(at == std::string::npos ? 0 : at);
}

// Appends the components of a DOS path text to relative, resolving "." and
// ".." as text; ".." at the root stays at the root. Empty components
// (doubled or trailing separators) are skipped. With dropFinalDot, a final
// dot on the last component of the result is removed ("README." is
// "README"; "..." is "..", the parent). It is the result's last component,
// not the text's, so that "X.\." names what its full DOS form "X." names.
// *kept, when given, is lowered to the shortest length relative is cut back
// to, so that relative[0, *kept) is what is left of its first contents.
void AddComponents(std::string& relative, std::string_view text, bool dropFinalDot,
                   size_t* kept = nullptr) {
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
        if (std::string_view(relative).substr(at == std::string::npos ? 0 : at + 1) == "..") {
            pop();  // the ".." itself
            pop();  // and the parent it stands for
        }
    }
}

std::string Join(const std::string& directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

// What every resolution starts from: the drive and its components below the
// root. For the host the final dot is dropped; the DOS form keeps it.
struct Parts {
    uint16_t code = 0;
    char letter = 0;
    std::string root;
    std::string relative;
    size_t fixed = 0;  // relative[0, fixed) comes from the current directory
    bool onNoDrive = false;  // rooted at a working directory that lies on no drive
};

Parts Split(std::string_view name, bool dropFinalDot) {
    Parts parts;
    if (name.find('\0') != std::string_view::npos) {
        parts.code = RC_PATHNOTFOUND;
        return parts;
    }
    bool hasDrive = name.size() >= 2 && name[1] == ':' && IsLetter(name[0]);
    bool onNoDrive = false;
    if (hasDrive) {
        parts.letter = Upper(name[0]);
        name.remove_prefix(2);
    } else {
        parts.letter = CurrentDriveLetter(&onNoDrive);
        // \\server\share: a network name, which this host does not have.
        if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
            parts.code = RC_PATHNOTFOUND;
            return parts;
        }
    }
    const bool relative = name.empty() || !IsSeparator(name[0]);
    if (onNoDrive && relative) {
        // No drive holds the working directory: a relative name without a
        // drive letter stays in it, as the root of a drive of its own, so it
        // reaches the file the caller sees there and nothing above it.
        WorkingPlace place = PlaceWorkingDirectory();
        parts.code = place.code;
        if (place.code != 0) return parts;
        parts.onNoDrive = true;
        parts.root = std::move(place.cwd);
        AddComponents(parts.relative, name, dropFinalDot);
        return parts;
    }
    std::optional<Drive> drive = FindDrive(parts.letter);
    if (!drive) {
        parts.code = RC_PATHNOTFOUND;
        return parts;
    }
    if (relative) {
        parts.code = DriveDirectory(parts.letter, *drive, parts.relative);
        if (parts.code != 0) return parts;
    }
    // The working directory is the host's own spelling; a current directory
    // given in DOS text is looked up like any name.
    parts.fixed = drive->currentDir ? 0 : parts.relative.size();
    AddComponents(parts.relative, name, dropFinalDot, &parts.fixed);
    parts.root = std::move(drive->root);
    return parts;
}

// The lookup outcomes of the calling thread's current scope, keyed by the
// exact host path that was found missing.
struct Kept {
    std::string exactPath;
    HostPath outcome;
};
struct Lookups {
    std::vector<Kept> kept;
};
thread_local Lookups t_lookups;

// An operation handles a few names; a small table is enough.
constexpr size_t kMaxKeptLookups = 8;

uint16_t StatCode(int error) { return error == ENOENT ? RC_PATHNOTFOUND : DosCodeFromErrno(error); }

// The last component in an existing directory. knownMissing: its exact
// spelling is known to be absent. exactOnly: the component is taken as
// spelled (it comes from the current directory, not from the caller).
// status: the directory's, when just read.
HostPath FindLast(const std::string& directory, const struct stat* status, std::string_view name,
                  bool knownMissing, bool exactOnly = false) {
    HostPath out;
    out.path = Join(directory, name);
    if (!knownMissing) {
        struct stat st;
        if (stat(out.path.c_str(), &st) == 0) {
            out.exists = true;
            return out;
        }
        if (errno != ENOENT) {
            out.code = StatCode(errno);
            return out;
        }
    }
    if (exactOnly) return out;
    std::string match;
    switch (FindIgnoringCase(directory, status, name, match)) {
        case Lookup::Found:
            out.path = Join(directory, match);
            out.exists = true;
            break;
        case Lookup::Missing:
            break;  // a new file keeps the spelling it was given
        case Lookup::NoDirectory:
            out.code = RC_PATHNOTFOUND;
            break;
        case Lookup::NoDescriptor:
            out.code = RC_TOOMANYFILES;
            break;
    }
    return out;
}

}  // namespace

uint16_t DriveDirectory(char letter, const Drive& drive, std::string& relative) {
    relative.clear();
    if (drive.currentDir) {
        AddComponents(relative, *drive.currentDir, false);
        return 0;
    }
    WorkingPlace place = PlaceWorkingDirectory();
    if (place.code != 0) return place.code;
    // Only the drive that holds the working directory stands in it.
    if (place.letter == letter) relative = std::move(place.relative);
    return 0;
}

ExactPath ExactHostPath(std::string_view dosName) {
    ExactPath exact;
    // The empty name names no file (the file layer gives it the standard
    // handles before it ever gets here).
    if (dosName.empty()) {
        exact.code = RC_FILENOTFOUND;
        return exact;
    }
    Parts parts = Split(dosName, true);
    exact.code = parts.code;
    if (parts.code != 0) return exact;
    exact.root = std::move(parts.root);
    exact.relative = std::move(parts.relative);
    exact.fixed = parts.fixed;
    exact.path = exact.relative.empty() ? exact.root : Join(exact.root, exact.relative);
    return exact;
}

namespace {

// The lookup of a name whose exact spelling is missing. Only the components
// the caller wrote are looked for without regard to case; those that come
// from the current directory are the host's own spelling and stay as they
// are, so a working directory that is gone is never replaced by one that
// differs from it only in case.
HostPath SearchIgnoringCase(const ExactPath& exact) {
    HostPath out;
    if (exact.relative.empty()) {
        out.code = RC_PATHNOTFOUND;  // the drive's root itself is missing
        return out;
    }
    std::vector<std::string_view> components;
    std::string_view rest(exact.relative);
    for (size_t at; (at = rest.find('/')) != std::string_view::npos; rest.remove_prefix(at + 1)) {
        components.push_back(rest.substr(0, at));
    }
    components.push_back(rest);
    // How many leading components come from the current directory.
    size_t fixedCount = 0;
    if (exact.fixed > 0) {
        std::string_view fixedPart = std::string_view(exact.relative).substr(0, exact.fixed);
        fixedCount = 1 + static_cast<size_t>(std::count(fixedPart.begin(), fixedPart.end(), '/'));
    }
    const bool lastFixed = fixedCount >= components.size();
    std::string_view last = components.back();
    components.pop_back();

    // The common case: the directory is spelled right and only the last
    // component differs in case or is new. One stat tells.
    std::string parent = components.empty() ? exact.root
                                            : Join(exact.root, exact.relative.substr(
                                                                   0, exact.relative.size() - last.size() - 1));
    struct stat st;
    if (stat(parent.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            out.code = RC_PATHNOTFOUND;
            return out;
        }
        return FindLast(parent, &st, last, true, lastFixed);
    }
    if (errno != ENOENT) {
        out.code = StatCode(errno);
        return out;
    }
    // Some directory on the way differs in case: walk from the root, exact
    // lookup first for each component, each directory scanned at most once.
    std::string directory = exact.root;
    struct stat directoryStatus;
    const struct stat* status = nullptr;  // &directoryStatus once it is directory's
    for (size_t k = 0; k < components.size(); ++k) {
        std::string_view component = components[k];
        std::string next = Join(directory, component);
        if (stat(next.c_str(), &st) == 0) {
            directory = std::move(next);
            directoryStatus = st;
            status = &directoryStatus;
            continue;
        }
        if (errno != ENOENT || k < fixedCount) {
            out.code = StatCode(errno);
            return out;
        }
        std::string match;
        if (Lookup found = FindIgnoringCase(directory, status, component, match); found != Lookup::Found) {
            out.code = found == Lookup::NoDescriptor ? RC_TOOMANYFILES : RC_PATHNOTFOUND;
            return out;
        }
        directory = Join(directory, match);
        status = nullptr;
    }
    return FindLast(directory, status, last, false, lastFixed);
}

}  // namespace

const HostPath* KeptLookup(const ExactPath& exact) {
    const Lookups& lookups = t_lookups;
    if (!posix::InOperation() || exact.code != 0) return nullptr;
    for (const Kept& k : lookups.kept) {
        if (k.exactPath == exact.path) return &k.outcome;
    }
    return nullptr;
}

HostPath FindHostPath(const ExactPath& exact, bool exactMissed) {
    HostPath out;
    if (exact.code != 0) {
        out.code = exact.code;
        return out;
    }
    if (const HostPath* kept = KeptLookup(exact)) return *kept;
    if (!exactMissed) {
        struct stat st;
        if (stat(exact.path.c_str(), &st) == 0) {
            out.path = exact.path;
            out.exists = true;
            return out;
        }
        if (errno != ENOENT) {
            out.code = StatCode(errno);
            return out;
        }
    }
    // The exact spelling is missing: look without regard to case, and keep
    // the outcome for the rest of the operation.
    Lookups& lookups = t_lookups;
    out = SearchIgnoringCase(exact);
    if (posix::InOperation()) {
        if (lookups.kept.size() == kMaxKeptLookups) lookups.kept.erase(lookups.kept.begin());
        lookups.kept.push_back({exact.path, out});
    }
    return out;
}

// A scope is an exported operation (host/recent.h keeps the depth, so that
// nothing an entry learnt about a file crosses into another operation).
void EnterLookupScope() { posix::EnterOperation(); }

void LeaveLookupScope() {
    if (posix::LeaveOperation() == 0) t_lookups.kept.clear();
}

void ForgetLookups() { t_lookups.kept.clear(); }

uint16_t HostPathCode(std::string_view dosName) { return ExactHostPath(dosName).code; }

HostPath ResolveHostPath(std::string_view dosName) {
    ExactPath exact = ExactHostPath(dosName);
    return FindHostPath(exact, false);
}

DosFullName ResolveDosName(std::string_view dosName) {
    DosFullName out;
    Parts parts = Split(dosName, false);
    // A name in a working directory that lies on no drive has no DOS form.
    out.code = parts.code != 0 ? parts.code : parts.onNoDrive ? RC_PATHNOTFOUND : 0;
    if (out.code != 0) return out;
    out.name.reserve(3 + parts.relative.size());
    out.name += parts.letter;
    out.name += ":\\";
    for (char c : parts.relative) out.name += c == '/' ? '\\' : c;
    return out;
}

}  // namespace kestravo::host
