// SPDX-License-Identifier: MIT
// The exported boundary: every exported operation runs as one operation of
// its calling thread, under the library's lock, and this is where a fatal
// run-time error ends.
//
// RunError (frame/run_error.cpp) unwinds the operation back to its boundary
// by throwing FatalUnwind, so that every destructor on the way runs. The
// boundary then cleans up what the file layer recorded for the operation
// (every file it opened and did not close is closed, every file it created
// with CreateNew is removed) and, by the calling thread's fatal mode, either
// shows the message and ends the process, or records the error for
// kestravo_last_fatal and lets the export return its "nothing done" value.
// A std::bad_alloc (or any other std::exception) that reaches the boundary
// ends the operation the same way, as the fatal error 4 (31) at the site
// kLibraryFailure: no C++ exception leaves an exported function.
//
// Exported operations may call each other: only the outermost one on a
// thread is a boundary; it takes the host's operation lock and opens the
// host's operation scope (host/operation_lock.h, host/operation_scope.h), and
// the inner ones run straight through under them.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "kestravo.h"

namespace kestravo {

inline constexpr int kFatalExit = 0;    // KESTRAVO_FATAL_EXIT
inline constexpr int kFatalReturn = 1;  // KESTRAVO_FATAL_RETURN

// Set the calling thread's mode; returns the previous one, or -1 (nothing
// changed) for an unknown mode.
int SetFatalMode(int mode);

struct FatalRecord {
    uint16_t number = 0;
    uint16_t unit = 0;
    uint16_t offset = 0;
};

// The fatal error that ended the calling thread's last operation, if any.
bool LastFatal(FatalRecord& out);

// What RunError throws. Only the boundary catches it: code inside an
// operation must let it pass (no catch (...) that swallows it, no noexcept
// function between a check and the boundary), and a destructor that runs
// while it passes must not raise a fatal error of its own.
struct FatalUnwind {};

// True while the calling thread is inside an exported operation.
bool InOperation();

// Numbers the calling thread's outermost operations, from 1, for the host's
// operation scope: each boundary takes the next, and so does a test that
// opens a host scope of its own.
uint64_t NextOperationNumber();

// RunError's way out of the operation: records the error and unwinds to the
// boundary (by exception; by a jump when the stack is too short to unwind).
[[noreturn]] void EndOperation(uint16_t number, uint16_t unit, uint16_t offset);

// What the file layer tells the boundary. Outside an operation they do
// nothing. NoteOpened is told of every file the host opened, and says
// whether the operation tracks it (false outside an operation, or when the
// room for open files is used up).
bool NoteOpened(uint16_t handle);
void NoteClosed(uint16_t handle);
// Whether the handle is that of a file the host opened during the current
// operation and that it has not closed since: a handle below 5 is then no
// standard handle of the caller but a file the file layer must close.
bool OpenedInOperation(uint16_t handle);
// A file that CreateNew made under name (the bound name, NUL-ended): removed
// when the operation ends in a fatal error.
void NoteCreated(const char* name);

// After an operation that ended in a fatal error in return mode: when the
// block still shows open a handle that the clean-up closed, mark it closed,
// so that a caller's record never keeps a handle the library gave back.
void ForgetClosedHandle(FileControlBlock& block);

// Runs invoke(context) as an operation of the calling thread: the outermost
// one takes the lock and is the boundary, an inner one just runs. True when
// it returned; false when it ended in a fatal error in return mode (in exit
// mode such an error never comes back).
bool RunOperation(void (*invoke)(void*), void* context);

// The exported boundary of one operation: body's value, or fatalResult when
// it ended in a fatal error in return mode.
template <typename R, typename Body>
R Export(R fatalResult, Body&& body) {
    R result = fatalResult;
    auto run = [&] { result = body(); };
    using Run = decltype(run);
    if (!RunOperation([](void* p) { (*static_cast<Run*>(p))(); }, &run)) return fatalResult;
    return result;
}

// The same for an operation that returns a result code: after a fatal error
// in return mode, the low byte of the error's number.
template <typename Body>
uint8_t ExportCode(Body&& body) {
    uint8_t result = 0;
    auto run = [&] { result = body(); };
    using Run = decltype(run);
    if (!RunOperation([](void* p) { (*static_cast<Run*>(p))(); }, &run)) {
        FatalRecord fatal;
        (void)LastFatal(fatal);
        return static_cast<uint8_t>(fatal.number & 0xFF);
    }
    return result;
}

// The same for an operation without a result: true when the body completed.
template <typename Body>
bool ExportVoid(Body&& body) {
    auto run = [&] { body(); };
    using Run = decltype(run);
    return RunOperation([](void* p) { (*static_cast<Run*>(p))(); }, &run);
}

}  // namespace kestravo
