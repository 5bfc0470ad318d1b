// SPDX-License-Identifier: MIT
// A child process for the tests that watch a process end (a fatal error in
// exit mode), one test text on every host. On POSIX the child is forked and
// runs the body itself. On Windows, which cannot fork, the child is this
// test program started once more for the running test alone, in the same
// working directory, with the body's index in its environment: the test
// calls RunChildBody first, which in that child runs the body for the index
// and ends the process with the body's value.
#pragma once

#include <cstddef>
#include <string>

namespace kestravo::testing {

// How a child ended.
struct ChildEnd {
    bool exited = false;  // by exiting (not by a signal)
    int code = -1;        // its exit code
    std::string err;      // what it wrote to its standard error
};

// The body a child runs: the index it was given in, its exit code out.
using ChildBody = int (*)(size_t index);

// Runs body(index) in a child process in the working directory, its
// standard error read into ChildEnd::err, and tells how the child ended.
ChildEnd RunInChild(ChildBody body, size_t index);

// In the child that RunInChild started on Windows: goes to the parent's
// working directory (the test's own temporary directory ownDir, made by the
// child's own set-up, is removed), runs body(index) and ends the process
// with its value. Returns at once in every other process.
void RunChildBody(ChildBody body, const std::string& ownDir);

}  // namespace kestravo::testing
