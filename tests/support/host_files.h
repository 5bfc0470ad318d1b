// SPDX-License-Identifier: MIT
// What the fault and contract tests read from the host's files, each host
// with its own calls (tests/support/host_test.cpp on POSIX,
// tests/support/win32/host_test.cpp on Windows): a directory tree's
// snapshot, which shows that no file but the named ones changed; the code
// of a device's I/O fault; a file cut or extended to a size. Kept apart from
// host_test.h's setup steps so that suites with setup helpers of their own
// can take these alone.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace kestravo::testing {

// The DOS code the host gives for a device's I/O error in a read (writing
// false) or a write.
uint16_t IoFaultCode(bool writing);
// Cuts the file at size bytes or extends it with zeros.
bool ResizeFile(const std::string& path, int64_t size);
// One entry of a directory tree: its mode (POSIX) or attributes (Windows),
// size, modification and change times to the host's finest unit, contents
// of a regular file or the target of a link, and on POSIX the stored DOS
// attributes ("" when there are none).
struct Entry {
    uint32_t mode = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::string contents;
    int64_t ctimeNs = 0;    // any change of mode, owner, links or attributes moves it
    std::string dosAttrib;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "mode " << std::oct << e.mode << std::dec << " size " << e.size << " mtime " << e.mtimeNs
              << " ctime " << e.ctimeNs << " DOSATTRIB '" << e.dosAttrib << "'";
}

// Every entry below dir by its relative path ('/' between its names), with
// what Entry holds. A directory's own times are left out (0): they change
// when an entry is made in it; what matters is what it holds.
std::map<std::string, Entry> Snapshot(const std::string& dir, const std::string& prefix = "");

// The entries that differ between two snapshots, except the ones allowed to.
inline std::set<std::string> Changed(const std::map<std::string, Entry>& before,
                                     const std::map<std::string, Entry>& after,
                                     const std::set<std::string>& allowed) {
    std::set<std::string> changed;
    for (const auto& [name, entry] : before) {
        auto it = after.find(name);
        if ((it == after.end() || !(it->second == entry)) && !allowed.count(name)) changed.insert(name);
    }
    for (const auto& [name, entry] : after) {
        if (!before.count(name) && !allowed.count(name)) changed.insert(name);
    }
    return changed;
}

}  // namespace kestravo::testing
