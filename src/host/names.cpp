// SPDX-License-Identifier: MIT
#include "host/names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <vector>

#include "host/dos_grammar.h"
#include "host/drives.h"
#include "host/name_index.h"
#include "host/recent.h"
#include "host/resolve.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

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
    const dos::NameText text = dos::SplitName(name);
    // \\server\share: a network name, which this host does not have.
    if (text.hasNul || text.network) {
        parts.code = RC_PATHNOTFOUND;
        return parts;
    }
    bool onNoDrive = false;
    parts.letter = text.drive != 0 ? text.drive : CurrentDriveLetter(&onNoDrive);
    name = text.path;
    const bool relative = !text.rooted;
    if (onNoDrive && relative) {
        // No drive holds the working directory: a relative name without a
        // drive letter stays in it, as the root of a drive of its own, so it
        // reaches the file the caller sees there and nothing above it.
        WorkingPlace place = PlaceWorkingDirectory();
        parts.code = place.code;
        if (place.code != 0) return parts;
        parts.onNoDrive = true;
        parts.root = std::move(place.cwd);
        dos::AddComponents(parts.relative, name, dropFinalDot);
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
    dos::AddComponents(parts.relative, name, dropFinalDot, &parts.fixed);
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
