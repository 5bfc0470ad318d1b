// SPDX-License-Identifier: MIT
#include "host/posix/resolve.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/common/dos_grammar.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "host/operation_scope.h"
#include "host/posix/name_index.h"
#include "host/posix/system_calls.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

std::string Join(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

// Every field afresh; only the path string's room is kept.
void ResetParts(DosParts& parts) {
    parts.code = 0;
    parts.letter = 0;
    parts.path.clear();
    parts.rootLength = 0;
    parts.relativeAt = 0;
    parts.fixed = 0;
    parts.onNoDrive = false;
}

}  // namespace

DosParts SplitDosName(std::string_view name, bool dropFinalDot) {
    DosParts parts;
    SplitDosNameInto(name, dropFinalDot, parts);
    return parts;
}

void SplitDosNameInto(std::string_view name, bool dropFinalDot, DosParts& parts) {
    ResetParts(parts);
    const dos::NameText text = dos::SplitName(name);
    // \\server\share: a network name, which this host does not have.
    if (text.hasNul || text.network) {
        parts.code = RC_PATHNOTFOUND;
        return;
    }
    bool onNoDrive = false;
    parts.letter = text.drive != 0 ? text.drive : CurrentDriveLetter(&onNoDrive);
    name = text.path;
    const bool relative = !text.rooted;
    std::string workingDirectory;
    std::string_view root;
    std::string below;  // the drive's current directory, when the name is relative
    if (onNoDrive && relative) {
        // No drive holds the working directory: a relative name without a
        // drive letter stays in it, as the root of a drive of its own, so it
        // reaches the file the caller sees there and nothing above it.
        WorkingPlace place = PlaceWorkingDirectory();
        parts.code = place.code;
        if (place.code != 0) return;
        parts.onNoDrive = true;
        workingDirectory = std::move(place.cwd);
        root = workingDirectory;
    } else {
        const Drive* drive = DriveOf(parts.letter);
        if (drive == nullptr) {
            parts.code = RC_PATHNOTFOUND;
            return;
        }
        if (relative) {
            parts.code = DriveDirectory(parts.letter, *drive, below);
            if (parts.code != 0) return;
        }
        // The working directory is the host's own spelling; a current
        // directory given in DOS text is looked up like any name.
        parts.fixed = drive->currentDir ? 0 : below.size();
        root = drive->root;
    }
    // One string, written once: a name is resolved on every call.
    parts.path.reserve(root.size() + 2 + below.size() + name.size());
    parts.path.assign(root);
    parts.rootLength = root.size();
    if (parts.path.empty() || parts.path.back() != '/') parts.path += '/';
    parts.relativeAt = parts.path.size();
    parts.path += below;
    dos::AddComponents(parts.path, parts.relativeAt, name, dropFinalDot, &parts.fixed);
    // No component: the name is the root itself.
    if (parts.path.size() == parts.relativeAt) parts.path.resize(parts.rootLength);
    return;
}

namespace {

// The lookup outcomes of the calling thread's current scope, keyed by the
// exact host path that was found missing. An operation handles a few names;
// a small table is enough. Its strings keep their room from one operation
// to the next, so keeping an outcome seldom allocates.
constexpr size_t kMaxKeptLookups = 8;

struct Kept {
    std::string exactPath;
    HostPath outcome;
};
struct Lookups {
    // The outcome told by the index outside an operation, where nothing is kept.
    HostPath told;
    Kept kept[kMaxKeptLookups];
    size_t count = 0;   // kept[0, count) are in force
    size_t oldest = 0;  // the one a full table gives up next
    // The exact path a ThreadExactPath lends out, and whether it is lent.
    ExactPath scratch;
    bool scratchBusy = false;
};
// Reached through a plain pointer: a thread-local object with a constructor
// or destructor costs a guard check on every use, and a lookup is on every
// call. The owner, touched once per thread, frees it when the thread ends.
thread_local Lookups* t_lookups = nullptr;

struct LookupsOwner {
    ~LookupsOwner() {
        delete t_lookups;
        t_lookups = nullptr;
    }
};

Lookups& ThreadLookups() {
    Lookups* lookups = t_lookups;
    if (lookups == nullptr) [[unlikely]] {
        thread_local LookupsOwner owner;
        (void)owner;
        lookups = t_lookups = new Lookups;
    }
    return *lookups;
}

uint16_t StatCode(int error) { return error == ENOENT ? RC_PATHNOTFOUND : DosCodeFromErrno(error); }

bool IsDirectory(const EntryStatus& st) { return S_ISDIR(st.mode); }

// The last component in an existing directory. knownMissing: its exact
// spelling is known to be absent. exactOnly: the component is taken as
// spelled (it comes from the current directory, not from the caller).
// status: the directory's, when just read.
HostPath FindLast(const std::string& directory, const EntryStatus* status, std::string_view name,
                  bool knownMissing, bool exactOnly = false) {
    HostPath out;
    out.path = Join(directory, name);
    if (!knownMissing) {
        EntryStatus st;
        int error = System().PathStatus(out.path.c_str(), &st);
        if (error == 0) {
            out.exists = true;
            return out;
        }
        if (error != ENOENT) {
            out.code = StatCode(error);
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
    ExactHostPathInto(dosName, exact);
    return exact;
}

void ExactHostPathInto(std::string_view dosName, ExactPath& exact) {
    // The empty name names no file (the file layer gives it the standard
    // handles before it ever gets here).
    if (dosName.empty()) {
        ResetParts(exact);
        exact.code = RC_FILENOTFOUND;
        return;
    }
    SplitDosNameInto(dosName, true, exact);
}

ThreadExactPath::ThreadExactPath(std::string_view dosName) {
    Lookups& lookups = ThreadLookups();
    if (!lookups.scratchBusy) {
        lookups.scratchBusy = true;
        busy_ = &lookups.scratchBusy;
        exact_ = &lookups.scratch;
    }
    ExactHostPathInto(dosName, *exact_);
}

ThreadExactPath::~ThreadExactPath() {
    if (busy_ != nullptr) *busy_ = false;
}

void EndOutermostLookupScope() {
    if (Lookups* lookups = t_lookups) {
        lookups->count = 0;
        lookups->oldest = 0;
        lookups->scratchBusy = false;
    }
}

namespace {

// The lookup of a name whose exact spelling is missing. Only the components
// the caller wrote are looked for without regard to case; those that come
// from the current directory are the host's own spelling and stay as they
// are, so a working directory that is gone is never replaced by one that
// differs from it only in case.
HostPath SearchIgnoringCase(const ExactPath& exact) {
    HostPath out;
    const std::string_view relative = exact.relative();
    if (relative.empty()) {
        out.code = RC_PATHNOTFOUND;  // the drive's root itself is missing
        return out;
    }
    const SystemCalls& ops = System();
    const size_t lastSlash = relative.rfind('/');
    const std::string_view last = lastSlash == std::string_view::npos ? relative : relative.substr(lastSlash + 1);
    // How many leading components come from the current directory, and
    // whether the last is one of them.
    size_t fixedCount = 0;
    if (exact.fixed > 0) {
        std::string_view fixedPart = relative.substr(0, exact.fixed);
        fixedCount = 1 + static_cast<size_t>(std::count(fixedPart.begin(), fixedPart.end(), '/'));
    }
    const size_t componentCount = 1 + static_cast<size_t>(std::count(relative.begin(), relative.end(), '/'));
    const bool lastFixed = fixedCount >= componentCount;

    // The common case: the directory is spelled right and only the last
    // component differs in case or is new. One stat tells.
    const std::string parent =
        lastSlash == std::string_view::npos ? std::string(exact.root()) : Join(exact.root(), relative.substr(0, lastSlash));
    EntryStatus st;
    int error = ops.PathStatus(parent.c_str(), &st);
    if (error == 0) {
        if (!IsDirectory(st)) {
            out.code = RC_PATHNOTFOUND;
            return out;
        }
        return FindLast(parent, &st, last, true, lastFixed);
    }
    if (error != ENOENT) {
        out.code = StatCode(error);
        return out;
    }
    // Some directory on the way differs in case: walk from the root, exact
    // lookup first for each component, each directory scanned at most once.
    std::string directory(exact.root());
    EntryStatus directoryStatus;
    const EntryStatus* status = nullptr;  // &directoryStatus once it is directory's
    std::string_view rest = relative;
    for (size_t k = 0; k + 1 < componentCount; ++k) {
        const size_t at = rest.find('/');
        const std::string_view component = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        std::string next = Join(directory, component);
        error = ops.PathStatus(next.c_str(), &st);
        if (error == 0) {
            directory = std::move(next);
            directoryStatus = st;
            status = &directoryStatus;
            continue;
        }
        if (error != ENOENT || k < fixedCount) {
            out.code = StatCode(error);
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

// A slot for the outcome of a lookup of exactPath, kept for the rest of the
// operation.
HostPath& KeepSlot(Lookups& lookups, const std::string& exactPath) {
    Kept* slot;
    if (lookups.count < kMaxKeptLookups) {
        slot = &lookups.kept[lookups.count++];
    } else {
        slot = &lookups.kept[lookups.oldest];
        lookups.oldest = (lookups.oldest + 1) % kMaxKeptLookups;
    }
    slot->exactPath = exactPath;
    return slot->outcome;
}

void Keep(Lookups& lookups, const std::string& exactPath, const HostPath& outcome) {
    HostPath& slot = KeepSlot(lookups, exactPath);
    slot.code = outcome.code;
    slot.path = outcome.path;
    slot.exists = outcome.exists;
}

}  // namespace

const HostPath* KeptLookup(const ExactPath& exact) {
    if (exact.code != 0 || !InOperation()) return nullptr;
    const Lookups* lookups = t_lookups;  // none yet: nothing kept
    if (lookups == nullptr) return nullptr;
    for (size_t i = 0; i < lookups->count; ++i) {
        if (lookups->kept[i].exactPath == exact.path) return &lookups->kept[i].outcome;
    }
    return nullptr;
}

const HostPath* KnownOutcome(const ExactPath& exact) {
    if (exact.code != 0) return nullptr;
    Lookups& lookups = ThreadLookups();
    const bool inOperation = InOperation();
    if (inOperation) {
        for (size_t i = 0; i < lookups.count; ++i) {
            if (lookups.kept[i].exactPath == exact.path) return &lookups.kept[i].outcome;
        }
    }
    // Only a last component the caller wrote is looked for without regard
    // to case; one from the working directory is tried as spelled.
    if (exact.relative().empty() || exact.fixed >= exact.relative().size() || exact.path.size() >= PATH_MAX) {
        return nullptr;
    }
    const size_t slash = exact.path.rfind('/');
    const std::string_view directory(exact.path.data(), slash == 0 ? 1 : slash);
    const std::string_view leaf = std::string_view(exact.path).substr(slash + 1);
    std::string match;
    const Known known = FindWithoutTrying(directory, leaf, match);
    if (known == Known::Unknown) return nullptr;
    HostPath& outcome = inOperation ? KeepSlot(lookups, exact.path) : lookups.told;
    outcome.code = 0;
    outcome.exists = known == Known::Found;
    if (outcome.exists) {
        outcome.path.assign(directory);
        if (outcome.path.back() != '/') outcome.path += '/';
        outcome.path += match;
    } else {
        outcome.path = exact.path;  // a new file keeps the spelling it was given
    }
    return &outcome;
}

HostPath FindHostPath(const ExactPath& exact, bool exactMissed) {
    HostPath out;
    if (exact.code != 0) {
        out.code = exact.code;
        return out;
    }
    if (const HostPath* kept = KeptLookup(exact)) return *kept;
    if (!exactMissed) {
        EntryStatus st;
        int error = System().PathStatus(exact.path.c_str(), &st);
        if (error == 0) {
            out.path = exact.path;
            out.exists = true;
            return out;
        }
        if (error != ENOENT) {
            out.code = StatCode(error);
            return out;
        }
    }
    // The exact spelling is missing: look without regard to case, and keep
    // the outcome for the rest of the operation.
    out = SearchIgnoringCase(exact);
    if (InOperation()) Keep(ThreadLookups(), exact.path, out);
    return out;
}

bool IsSymbolicLink(const std::string& path) {
    EntryStatus st;
    return System().StatusAt(AT_FDCWD, path.c_str(), &st) == 0 && S_ISLNK(st.mode);
}

// Never allocates: it runs at the end of every operation, also one that
// ends because memory ran out.
void ForgetLookups() {
    if (Lookups* lookups = t_lookups) {
        lookups->count = 0;
        lookups->oldest = 0;
    }
}

}  // namespace kestravo::host
