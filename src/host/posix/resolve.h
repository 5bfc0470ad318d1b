// SPDX-License-Identifier: MIT
// The inside of DOS name resolution, shared by the entries that take a name.
//
// Resolution has two steps so that a name spelled as the host spells it costs
// a single system call: ExactHostPath turns the DOS name into a host path by
// text alone (drive root, current directory, "." and "..", final dot); the
// entry tries its own system call on that path; only when that misses with
// ENOENT does FindHostPath look for the components case-insensitively.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/posix/errno_map.h"
#include "host/host_path.h"
#include "kestravo.h"

namespace kestravo::host {

// A DOS name taken apart by its text and the drive table: the host path of
// its drive's root followed by the components below it (the working
// directory is read for a relative name on a drive that follows it), in one
// string. dropFinalDot: the final dot of the last component is dropped, as
// for the host; the DOS form keeps it.
struct DosParts {
    uint16_t code = 0;        // 0, or the DOS code of a name that names no host path
    char letter = 0;          // the drive
    std::string path;         // the root, then the components joined by '/'
    size_t rootLength = 0;    // path[0, rootLength) is the drive's host root
    size_t relativeAt = 0;    // path[relativeAt, end) are the components
    size_t fixed = 0;         // relative()[0, fixed) comes from the working directory
    bool onNoDrive = false;   // rooted at a working directory that lies on no drive
    std::string_view root() const { return std::string_view(path).substr(0, rootLength); }
    std::string_view relative() const {
        return relativeAt < path.size() ? std::string_view(path).substr(relativeAt) : std::string_view();
    }
};
DosParts SplitDosName(std::string_view name, bool dropFinalDot);
// The same into parts, whose path string keeps the room it has.
void SplitDosNameInto(std::string_view name, bool dropFinalDot, DosParts& parts);

// A name's exact host path, as DosParts: path is what the host is asked for.
using ExactPath = DosParts;

// By text alone, apart from reading the process's working directory for a
// relative name on a drive that follows it. The final dot of the last
// component is dropped.
ExactPath ExactHostPath(std::string_view dosName);
void ExactHostPathInto(std::string_view dosName, ExactPath& exact);

// The exact path of a DOS name, in the calling thread's own ExactPath for as
// long as this object lives: its string keeps its room from one call to the
// next, so that resolving the name of every call does not allocate. A use
// while the thread's one is lent (or after a fatal error jumped past its
// return) gets one of its own.
class ThreadExactPath {
public:
    explicit ThreadExactPath(std::string_view dosName);
    ~ThreadExactPath();
    ThreadExactPath(const ThreadExactPath&) = delete;
    ThreadExactPath& operator=(const ThreadExactPath&) = delete;
    const ExactPath& operator*() const { return *exact_; }

private:
    ExactPath own_;
    ExactPath* exact_ = &own_;
    bool* busy_ = nullptr;
};

// ForgetLookups, and takes the thread's ExactPath back from a use that never
// returned it (a fatal error may jump out of the frames that hold it). Only
// for the end of an outermost operation, when no resolution can be under way
// on the thread. Never allocates.
void EndOutermostLookupScope();

// Look the components of an exact path up on the host: exact first, then
// case-insensitively. exactMissed tells that the exact path is known to be
// missing (its lookup gave ENOENT), which saves the first system call.
HostPath FindHostPath(const ExactPath& exact, bool exactMissed);

// The outcome kept in the current scope for a name whose exact spelling was
// found missing, or null. Within one operation it stands until the host
// layer creates or erases a file: the name is not tried again.
const HostPath* KeptLookup(const ExactPath& exact);

// The outcome for a name whose exact spelling need not be tried: one kept in
// the current scope, or one the name index tells from a directory it keeps
// (host/posix/name_index.h: FindWithoutTrying), which the scope then keeps. Null
// when the exact spelling must be tried first. The outcome stands until the
// calling thread's next lookup.
const HostPath* KnownOutcome(const ExactPath& exact);

// Drops the lookup outcomes kept in the current scope: called by every host
// entry that creates or erases a directory entry.
void ForgetLookups();

// Whether the entry at a host path is a symbolic link. A status lookup that
// follows links finds a link whose target is missing missing itself, and
// that answer stands; any other entry found missing was renamed or erased
// after the lookup saw it.
bool IsSymbolicLink(const std::string& path);

// The rounds a lookup gets when the file it found is gone by the time it is
// tried: another process renamed it (between two spellings in case, say) or
// erased it in between. A file that is there at every instant is found
// within them unless it is renamed again and again faster than one lookup.
inline constexpr int kLookupRounds = 8;

// Runs attempt(path), which returns 0 or an errno value, on the exact host
// path of a DOS name and, when that gives ENOENT, once more on the host's
// spelling found by FindHostPath. The result is 0 or a DOS code; a name
// whose last component is not there gives RC_FILENOTFOUND. The attempt
// must start with a status lookup of the path (stat, lstat), whose only
// failure for a name its directory does not list is then ENOENT: a name
// the index knows to be missing is not tried at all. When the spelling
// the lookup found is gone by the time it is tried, the lookup that lost
// that race runs again afresh (kLookupRounds in all).
template <class Attempt>
uint16_t OnNamedFile(const ExactPath& exact, Attempt&& attempt) {
    if (exact.code != 0) return exact.code;
    for (int round = 1;; ++round) {
        int error = 0;
        std::string tried;
        const HostPath* known = round == 1 ? KnownOutcome(exact) : nullptr;
        if (known != nullptr) {
            if (known->code != 0) return known->code;
            if (!known->exists) return RC_FILENOTFOUND;
            tried = known->path;  // the attempt may end the kept outcomes
            error = attempt(tried);
        } else {
            error = attempt(exact.path);
            if (error == 0) return 0;
            if (error != ENOENT) return DosCodeFromErrno(error);
            HostPath found = FindHostPath(exact, true);
            if (found.code != 0) return found.code;
            if (!found.exists) return RC_FILENOTFOUND;
            tried = std::move(found.path);
            error = attempt(tried);
        }
        if (error == 0) return 0;
        if (error != ENOENT || round == kLookupRounds || IsSymbolicLink(tried)) return DosCodeFromErrno(error);
        // What this operation kept about the name may be what lost the race.
        ForgetLookups();
    }
}

template <class Attempt>
uint16_t OnNamedFile(std::string_view dosName, Attempt&& attempt) {
    const ThreadExactPath exact(dosName);
    return OnNamedFile(*exact, attempt);
}

}  // namespace kestravo::host
