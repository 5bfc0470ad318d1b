// SPDX-License-Identifier: MIT
// Where a test that needs a short or a reachable directory makes its
// temporary files. Header-only, so that test programs that do not link the
// library's internals can use it too.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace kestravo::testing {

// The first directory on the way to path (path itself included, when it is
// a directory) that users other than its owner may not search, or "" when
// every one of them lets them through.
inline std::string ClosedToOthers(const std::string& path) {
    std::string dir = path;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = dir.substr(0, dir.rfind('/'));
    while (!dir.empty()) {
        if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return dir;
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash);
    }
    if (stat("/", &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/";
    return "";
}

// $TMPDIR without symbolic links, or "" when it is unset, relative or no
// directory.
inline std::string RealTmpDir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir != '/') return "";
    char resolved[PATH_MAX];
    if (realpath(tmpdir, resolved) == nullptr) return "";
    return resolved;
}

// The directory for a test whose files must keep short names: $TMPDIR when
// its real path has at most maxLength characters, else /tmp (CI runs the
// suite once more with a TMPDIR deeper than a DOS name can reach).
inline std::string ShortTempBase(size_t maxLength) {
    const std::string tmpdir = RealTmpDir();
    return !tmpdir.empty() && tmpdir.size() <= maxLength ? tmpdir : "/tmp";
}

// A directory that every user may search: $TMPDIR when it is one, else
// /tmp; "" when neither is.
inline std::string OpenTempBase() {
    const std::string tmpdir = RealTmpDir();
    if (!tmpdir.empty() && ClosedToOthers(tmpdir).empty()) return tmpdir;
    if (ClosedToOthers("/tmp").empty()) return "/tmp";
    return "";
}

}  // namespace kestravo::testing
