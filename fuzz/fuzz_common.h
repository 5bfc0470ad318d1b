// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz harnesses: a private temporary directory for the
// whole run, and a fatal-error hook that turns the library's RunError into an
// abort, so that libFuzzer reports it with a stack instead of a quiet exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "host/host.h"

namespace kestravo::fuzz {

inline std::string& WorkDir() {
    static std::string dir;
    return dir;
}

inline void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir(), ignored);
}

// A fresh directory under $TMPDIR (or /tmp), by its absolute path, removed
// when the run ends normally (a crash leaves it for a look). The working
// directory stays as it is, so that inputs given by relative paths on the
// command line are found.
inline std::string MakeWorkDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kestravo-fuzz-" + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    char absolute[4096];
    if (made == nullptr || realpath(made, absolute) == nullptr) {
        std::perror("kestravo fuzz: work directory");
        std::abort();
    }
    WorkDir() = absolute;
    std::atexit(RemoveWorkDir);
    return absolute;
}

// No input may end the process through the fatal error: make it a finding.
[[noreturn]] inline void AbortOnFatal(int exitCode) {
    std::fprintf(stderr, "kestravo fuzz: the library raised a fatal error (exit %d)\n", exitCode);
    std::abort();
}

inline void TrapFatalErrors() { host::Table().Terminate = AbortOnFatal; }

inline void Fail(const char* what) {
    std::fprintf(stderr, "kestravo fuzz: %s\n", what);
    std::abort();
}

// Reads the fuzzer's bytes front to back; past the end it yields zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() {
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    const uint8_t* Rest() const { return data_ + pos_; }
    size_t RestSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kestravo::fuzz
