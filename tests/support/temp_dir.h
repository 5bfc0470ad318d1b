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

private:
    std::string dir_;
    std::string oldCwd_;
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
