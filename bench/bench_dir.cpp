// SPDX-License-Identifier: MIT
#include "bench_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestravo::bench {

namespace {

// Makes and removes the directories that benchmarks work in. A failed creation ends the program
// with status 2 through Die, which reports errno, so callers have no error to check; failed
// removals are ignored.
[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

}  // namespace

std::string EntryName(size_t i) {
    char name[32];
    // The width is a minimum: even a 20-digit i needs only 30 bytes with the terminator.
    std::snprintf(name, sizeof name, "Entry%06zu.dat", i);
    return name;
}

std::string SmallName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "Small%05zu.txt", i);
    return name;
}

void FillDirectory(const std::string& dir, size_t count) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir " + dir);
    int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) Die("open " + dir);
    for (size_t i = 0; i < count; ++i) {
        // Without O_TRUNC, an entry that already exists keeps its contents.
        int fd = openat(at, EntryName(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) Die("create in " + dir);
        close(fd);
    }
    close(at);
}

std::string MakeTempDir(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestravo-" + tag + ".XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp " + pattern);
    return pattern;
}

void RemoveTree(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

size_t EnvSize(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    // Text that does not start with a number gives 0, not fallback; "12k" gives 12.
    return static_cast<size_t>(std::strtoull(text, nullptr, 10));
}

}  // namespace kestravo::bench
