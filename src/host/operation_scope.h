// SPDX-License-Identifier: MIT
// The exported operation the calling thread is in, as the host sees it. The
// frame numbers each thread's outermost operations and holds one scope for
// each from its start to its end (the operations it calls run inside it).
// The host uses the number to keep what it learnt about the process (the
// working directory, the descriptor limit) for the rest of that operation,
// and the scope's bounds so that nothing learnt about a file crosses from one
// operation into the next.
//
// Scopes may nest (a test that drives the host table directly opens its own
// inside another); the innermost one's number is current, and only the end
// of the outermost one counts as the end of an operation.
#pragma once

#include <cstdint>

namespace kestravo::host {

class OperationScope {
public:
    // operation: the frame's number for it, never 0.
    explicit OperationScope(uint64_t operation);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    uint64_t previous_;
};

// The number of the operation the calling thread is in; 0 outside one.
uint64_t CurrentOperation();
inline bool InOperation() { return CurrentOperation() != 0; }

// What a host does when a scope begins and when one ends (outermost: no
// scope is left). Each host defines them.
void BeginHostScope();
void EndHostScope(bool outermost);

}  // namespace kestravo::host
