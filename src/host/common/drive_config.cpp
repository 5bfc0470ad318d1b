// SPDX-License-Identifier: MIT
#include "host/common/drive_config.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/common/ascii.h"
#include "host/host.h"
#include "kestravo.h"

namespace kestravo::host {

namespace {

// Turns a ';'-separated list of LETTER=HOSTPATH entries into accepted drive mappings and rejected
// entries with their reasons. ParseDriveConfig works in passes: it cuts the text into candidates,
// marks letters given more than once, then sorts the candidates by whether they carry a reason.
// CheckDriveRoot supplies each path's canonical root or its reason, by asking the host table's
// RealDirectory.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Gives 0 for anything but a single letter, so 0 can stand for no letter in the candidates: "d"
// gives 'D', "DD" gives 0.
char LetterOf(std::string_view text) {
    if (text.size() != 1) return 0;
    return IsAsciiLetter(text[0]) ? UpCase(text[0]) : 0;
}

}  // namespace

RootCheck CheckDriveRoot(std::string_view path) {
    RootCheck check;
    if (path.empty()) {
        check.reason = "the host path is empty";
        return check;
    }
    if (path.front() != '/') {
        check.reason = "the host path is not absolute";
        return check;
    }
    const std::string given(path);
    // c_str() ends at the first NUL, so without this test the host would check only the part
    // before it and a shorter path could be mapped.
    if (given.find('\0') != std::string::npos) {
        check.reason = "the host path holds a NUL";
        return check;
    }
    char resolved[kHostPathRoom];
    int error = 0;
    if (uint16_t code = Table().RealDirectory(given.c_str(), resolved, sizeof resolved, &error); code != 0) {
        // The host's own error says best what is wrong; a failure without
        // one is told by its code.
        if (error == 0) error = code == RC_FILENOTFOUND ? ENOENT : code == RC_PATHNOTFOUND ? ENOTDIR : 0;
        check.reason = error == ENOENT    ? "the host path does not exist"
                       : error == ENOTDIR ? "the host path is not a directory"
                       : error != 0       ? std::string("the host path cannot be reached: ") + std::strerror(error)
                                          : "the host path cannot be reached (DOS error " + std::to_string(code) + ")";
        return check;
    }
    check.root = resolved;
    return check;
}

DriveConfig ParseDriveConfig(std::string_view text) {
    struct Candidate {
        std::string entry;
        char letter = 0;
        std::string root;
        // Left empty, this marks a sound entry for the last pass.
        std::string reason;
    };
    std::vector<Candidate> candidates;
    while (true) {
        size_t end = text.find(';');
        std::string_view entry = text.substr(0, end);
        if (!Trim(entry).empty()) {
            Candidate c;
            c.entry = std::string(entry);
            size_t equals = entry.find('=');
            if (equals == std::string_view::npos) {
                c.reason = "no '=' between the drive letter and the host path";
            } else if ((c.letter = LetterOf(Trim(entry.substr(0, equals)))) == 0) {
                c.reason = "the drive letter is not one letter A to Z";
            } else {
                // Only leading blanks are dropped; trailing ones stay, since a directory's name
                // may end in a blank.
                std::string_view path = entry.substr(equals + 1);
                while (!path.empty() && IsBlank(path.front())) path.remove_prefix(1);
                RootCheck check = CheckDriveRoot(path);
                c.root = std::move(check.root);
                c.reason = std::move(check.reason);
            }
            candidates.push_back(std::move(c));
        }
        // The last entry has no ';' after it: end is npos, and end + 1 would wrap to 0, remove
        // nothing and loop for ever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // A letter given twice maps to neither place.
    for (Candidate& c : candidates) {
        // Entries that name no letter share the 0 and would otherwise count as duplicates of each
        // other. An entry already rejected for its path still counts: "D=/srv;d=data" loses both.
        if (c.letter == 0) continue;
        for (const Candidate& other : candidates) {
            if (&other != &c && other.letter == c.letter) {
                c.reason = std::string("the drive letter ") + c.letter + " is given more than once";
                break;
            }
        }
    }
    DriveConfig config;
    for (Candidate& c : candidates) {
        if (c.reason.empty()) {
            config.drives.push_back({c.letter, std::move(c.root)});
        } else {
            config.rejected.push_back({c.letter, std::move(c.entry), std::move(c.reason)});
        }
    }
    return config;
}

}  // namespace kestravo::host
