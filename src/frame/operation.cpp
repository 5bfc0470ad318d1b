// SPDX-License-Identifier: MIT
#include "frame/operation.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "frame/stack_room.h"
#include "host/host.h"
#include "host/operation_lock.h"
#include "host/operation_scope.h"

namespace kestravo {

namespace {

// An operation keeps at most a handful of files open at once (a copy two, a
// comparison three); the room here is generous. A file beyond it is simply
// not tracked.
constexpr size_t kMaxTrackedHandles = 16;
constexpr size_t kMaxTrackedCreated = 4;

// Unwinding by exception needs about 4 KiB of stack (more under the
// sanitizers). With less left, RunError jumps to the boundary instead: the
// clean-up the file layer recorded still runs there, only destructors of
// the frames in between are skipped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kUnwindRoom = 32 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kUnwindRoom = 32 * 1024;
#else
constexpr size_t kUnwindRoom = 8 * 1024;
#endif
#else
constexpr size_t kUnwindRoom = 8 * 1024;
#endif

// A bound name is at most a ShortStr's 255 characters.
struct CreatedFile {
    char name[256];
    host::FileId id;
    bool identified;
};

struct Operation {
    std::jmp_buf jump = {};
    int uncaughtAtStart = 0;
    bool failed = false;
    FatalRecord fatal;
    uint16_t open[kMaxTrackedHandles] = {};
    size_t openCount = 0;
    CreatedFile created[kMaxTrackedCreated] = {};
    size_t createdCount = 0;
};

// Everything the boundary keeps per thread, in one thread-local object: a
// shared library reaches each thread-local variable through a call, so one
// object costs one such call per function. The outermost operation's
// record lives here, not on the caller's stack, so that the boundary adds
// next to nothing to the stack an operation needs.
struct PerThread {
    Operation current;
    Operation* active = nullptr;  // &current while an operation runs
    uint64_t operations = 0;      // outermost operations numbered so far
    int mode = kFatalExit;
    bool hasLast = false;
    FatalRecord last;
    // The handles the last clean-up of this thread closed.
    uint16_t cleaned[kMaxTrackedHandles] = {};
    size_t cleanedCount = 0;
};

// Constant-initialized, so that a reach of it needs no first-use guard.
constinit thread_local PerThread t_thread;

// The calling thread's record, reached once by the caller and then held: the
// compiler would reach a thread-local again after every call it makes.
[[gnu::noinline]] PerThread& ThisThread() { return t_thread; }

// Close what the operation left open, newest first, then remove the files it
// created, each only while the name still reaches the file it made. The
// clean-up may run because memory ran out, and looking a name up needs
// memory: a file that cannot be looked up for that reason is left as it is,
// and nothing thrown here leaves the boundary.
void CleanUp(PerThread& t, Operation& op) {
    const host::HostOps& ops = host::Table();
    t.cleanedCount = 0;
    while (op.openCount > 0) {
        uint16_t handle = op.open[--op.openCount];
        (void)ops.Close(handle);
        t.cleaned[t.cleanedCount++] = handle;
    }
    while (op.createdCount > 0) {
        CreatedFile& file = op.created[--op.createdCount];
        try {
            host::FileId now{};
            if (file.identified && (ops.Identify(file.name, &now) != 0 || !(now == file.id))) continue;
            (void)ops.Delete(file.name);
        } catch (const std::exception&) {
        }
    }
}

void ShowAndTerminate(const FatalRecord& fatal) {
    char message[kRunErrorLength + 1];
    FormatRunErrorTo(message, fatal.number, fatal.unit, fatal.offset);
    const host::HostOps& ops = host::Table();
    ops.ShowFatal(message, kRunErrorLength);
    ops.Terminate(fatal.number % 256);
    // A host that came back from Terminate still must not let the call return.
    std::_Exit(fatal.number % 256);
}

// A failure of the standard library inside an operation ends it as a fatal
// error at its own site, like a failed check: an exception must never leave
// an exported function, where a C caller's frames cannot pass it on and the
// process would end in std::terminate. Running out of memory is error 4, the
// code the host already gives when the kernel runs out of memory (and for
// descriptors); any other exception of the standard library is 31, general
// failure. Exceptions of other kinds (the unwinding of a cancelled thread)
// pass on untouched.
void EndByLibraryFailure(Operation& op, uint16_t number) {
    if (op.failed) return;
    op.failed = true;
    op.fatal = {number, kCodeUnit, site::kLibraryFailure};
}

// True when invoke returned, false when the operation ended in a fatal
// error. The jump target lives in this frame, which outlives the operation.
// Not specialized for t_thread's record (GCC's noipa): that would reach it
// again. Clang makes no such copy.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
bool Attempt(Operation& op, void (*invoke)(void*), void* context) {
    if (setjmp(op.jump) != 0) return false;
    try {
        invoke(context);
        return true;
    } catch (const FatalUnwind&) {
        return false;
    } catch (const std::bad_alloc&) {
        EndByLibraryFailure(op, RC_TOOMANYFILES);
        return false;
    } catch (const std::exception&) {
        EndByLibraryFailure(op, RC_GENERALFAILURE);
        return false;
    }
}

}  // namespace

int SetFatalMode(int mode) {
    if (mode != kFatalExit && mode != kFatalReturn) return -1;
    PerThread& t = t_thread;
    int previous = t.mode;
    t.mode = mode;
    return previous;
}

bool LastFatal(FatalRecord& out) {
    const PerThread& t = t_thread;
    if (!t.hasLast) return false;
    out = t.last;
    return true;
}

bool InOperation() { return t_thread.active != nullptr; }

uint64_t NextOperationNumber() { return ++t_thread.operations; }

void EndOperation(uint16_t number, uint16_t unit, uint16_t offset) {
    Operation& op = *t_thread.active;
    // A second fatal error met while unwinding from the first (in a
    // destructor) does not replace it.
    if (!op.failed) {
        op.failed = true;
        op.fatal = {number, unit, offset};
    }
    if (std::uncaught_exceptions() > op.uncaughtAtStart || FreeStackBytes() < kUnwindRoom) {
        std::longjmp(op.jump, 1);
    }
    throw FatalUnwind{};
}

bool NoteOpened(uint16_t handle) {
    Operation* op = t_thread.active;
    if (op == nullptr || op->openCount == kMaxTrackedHandles) return false;
    op->open[op->openCount++] = handle;
    return true;
}

bool OpenedInOperation(uint16_t handle) {
    const Operation* op = t_thread.active;
    if (op == nullptr) return false;
    for (size_t i = 0; i < op->openCount; ++i) {
        if (op->open[i] == handle) return true;
    }
    return false;
}

void NoteClosed(uint16_t handle) {
    Operation* op = t_thread.active;
    if (op == nullptr) return;
    for (size_t i = op->openCount; i > 0; --i) {
        if (op->open[i - 1] == handle) {
            std::memmove(op->open + i - 1, op->open + i, (op->openCount - i) * sizeof op->open[0]);
            --op->openCount;
            return;
        }
    }
}

void NoteCreated(const char* name) {
    Operation* op = t_thread.active;
    if (op == nullptr || op->createdCount == kMaxTrackedCreated) return;
    CreatedFile& file = op->created[op->createdCount++];
    std::strncpy(file.name, name, sizeof file.name - 1);
    file.name[sizeof file.name - 1] = '\0';
    // Unidentified until Identify answers, which can also end the operation
    // (memory running out) before it does.
    file.identified = false;
    file.identified = host::Table().Identify(file.name, &file.id) == 0;
}

void ForgetClosedHandle(FileControlBlock& block) {
    if (block.OpenState != STATE_OPEN) return;
    const PerThread& t = t_thread;
    for (size_t i = 0; i < t.cleanedCount; ++i) {
        if (t.cleaned[i] == block.FileHandle) {
            block.OpenState = STATE_CLOSED;
            return;
        }
    }
}

bool RunOperation(void (*invoke)(void*), void* context) {
    PerThread& t = ThisThread();
    if (t.active != nullptr) {
        // An exported operation called inside another: it runs straight
        // through under the outer one's lock, which also catches its errors.
        invoke(context);
        return true;
    }
    Operation& op = t.current;
    op.failed = false;
    op.fatal = {};
    op.openCount = 0;
    op.createdCount = 0;
    op.uncaughtAtStart = std::uncaught_exceptions();
    t.hasLast = false;
    t.cleanedCount = 0;
    // The lock and the host's scope stand until the clean-up and the end of
    // the process in exit mode are done.
    host::OperationLock lock;
    host::OperationScope scope(++t.operations);
    t.active = &op;
    bool completed = Attempt(op, invoke, context);
    t.active = nullptr;
    if (completed) return true;

    CleanUp(t, op);
    // The process goes on: the code that ended the operation must not become
    // the answer of the next one's first LastIoResult.
    State().PendingIoResult = 0;
    if (t.mode == kFatalExit) ShowAndTerminate(op.fatal);
    t.last = op.fatal;
    t.hasLast = true;
    return false;
}

}  // namespace kestravo
