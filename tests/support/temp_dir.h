// SPDX-License-Identifier: MIT
// Test helpers: a fresh temporary working directory per test, small file
// helpers, and restoring the host table and drive table after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "frame/short_str.h"

namespace kestravo::testing {

// Creates a directory under $TMPDIR (or /tmp), makes it the working
// directory for the test, and removes it afterwards. Also puts back the
// default host table and drive table and clears the pending I/O result.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute host path, free of symbolic links, of a name inside the
    // temporary directory.
    std::string Path(std::string_view name) const;
    const std::string& dir() const { return dir_; }
    // The working directory as the default drive table shows it: "C:" and
    // the host path with '\' separators, in the host's own spelling.
    std::string DosDir() const;

    // Names of the test's files that fit a ShortStr at any depth of TMPDIR.
    // ShortPath(name) is a host path that reaches Path(name): Path(name)
    // itself while the directory leaves kNameRoom characters of a ShortStr
    // for names below it, otherwise the same name through a symbolic link to
    // the directory, made under /tmp on first use (and removed with it).
    // ShortDosDir() is the DOS form of the directory that ShortPath uses,
    // "C:" and the path with '\' separators.
    static constexpr size_t kNameRoom = 100;
    std::string ShortPath(std::string_view name) const;
    std::string ShortDosDir() const;

private:
    const std::string& ShortDir() const;

    std::string dir_;
    std::string oldCwd_;
    mutable std::string linkDir_;  // the directory holding the link, "" until made
    mutable std::string shortDir_;
};

void WriteFile(const std::string& path, std::string_view contents);
// n bytes from a fixed-seed generator: the same bytes for the same seed.
std::string RandomBytes(size_t n, uint32_t seed);
// The entries of a directory, sorted, without "." and "..".
std::vector<std::string> Listing(const std::string& dir);
// The number of descriptors the process has open.
size_t OpenDescriptors();
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
struct stat StatOf(const std::string& path);
// A ShortStr from text; the tests' way of passing names.
inline ShortStr S(std::string_view text) { return ShortStr::From(text); }
// A caller-style 256-byte ShortStr buffer as the C ABI takes it.
struct CStr {
    uint8_t bytes[256] = {};
    explicit CStr(std::string_view text);
    const uint8_t* get() const { return bytes; }
};
std::string ToString(const uint8_t* shortStr);

}  // namespace kestravo::testing
