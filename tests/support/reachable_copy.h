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
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_base.h"

namespace kestravo::testing {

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
