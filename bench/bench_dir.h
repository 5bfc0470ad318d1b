// SPDX-License-Identifier: MIT
// Helpers shared by the benchmarks: a directory filled with many entries.
#pragma once

#include <cstddef>
#include <string>

namespace kestravo::bench {

// The name of entry i of a filled directory: "Entry000042.dat". Mixed case,
// so that a case-insensitive scan compares letters and not just lengths.
std::string EntryName(size_t i);

// The name of small file i of the small-file copy: "Small00042.txt".
std::string SmallName(size_t i);

// Makes directory dir (if needed) and gives it entries 0..count-1 as empty
// files, skipping those already there. Ends the program on a failure.
void FillDirectory(const std::string& dir, size_t count);

// A fresh directory under $TMPDIR (or /tmp), removed with RemoveTree.
std::string MakeTempDir(const char* tag);
void RemoveTree(const std::string& dir);

// An environment variable as a number, or fallback when unset or empty.
size_t EnvSize(const char* name, size_t fallback);

}  // namespace kestravo::bench
