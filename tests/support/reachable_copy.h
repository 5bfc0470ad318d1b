// SPDX-License-Identifier: MIT
// For tests that run a program as another user (root's test runs become
// nobody to see permissions hold): that user must be able to reach the
// program and the shared libraries it loads, which a build tree under a
// private directory (a clone in a 0700 home) does not let it do.
// Header-only, so that test programs that do not link the library's
// internals can use it too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// A directory that every user may search: $TMPDIR when it is one, else
// /tmp; "" when neither is.
inline std::string OpenTempBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir == '/' && ClosedToOthers(tmpdir).empty()) return tmpdir;
    if (ClosedToOthers("/tmp").empty()) return "/tmp";
    return "";
}

// Copies of a program and of the shared libraries it loads, each under its
// own file name, in a fresh directory (mode 0755) that every user can
// reach; removed with the object. A child that runs the copy as another
// user finds the libraries through LD_LIBRARY_PATH=dir(). When no copy could
// be made, error() says why (the reason to skip the test) and program() is
// empty.
class ReachableCopy {
public:
    ReachableCopy(const std::string& program, const std::vector<std::string>& libraries) {
        namespace fs = std::filesystem;
        const std::string base = OpenTempBase();
        if (base.empty()) {
            error_ = "neither TMPDIR nor /tmp may be searched by other users";
            return;
        }
        std::string templ = base + "/kestravo-reach-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            error_ = "cannot make a directory in " + base + ": " + std::strerror(errno);
            return;
        }
        dir_ = templ;
        chmod(dir_.c_str(), 0755);
        std::vector<std::string> sources = libraries;
        sources.insert(sources.begin(), program);
        for (const std::string& source : sources) {
            const fs::path target = fs::path(dir_) / fs::path(source).filename();
            std::error_code ec;
            // A library is named by its soname, often a link: the copy is a
            // file of that name with the link's target's contents.
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            if (ec || chmod(target.c_str(), 0755) != 0) {
                error_ = "cannot copy " + source + " to " + dir_ + ": " + ec.message();
                return;
            }
        }
        program_ = (fs::path(dir_) / fs::path(program).filename()).string();
    }
    ~ReachableCopy() {
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    const std::string& program() const { return program_; }
    const std::string& dir() const { return dir_; }
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    std::string program_;
    std::string error_;
};

}  // namespace kestravo::testing
