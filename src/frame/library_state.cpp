// SPDX-License-Identifier: MIT
// The library-wide state and the load-time entry.
#include "frame/library_state.h"

#include "frame/check_sites.h"
#include "frame/run_error_internal.h"
#include "frame/stack_room.h"
#include "host/common/drives.h"
#include "host/operation_lock.h"

namespace kestravo {

LibraryState& State() {
    static LibraryState state;
    return state;
}

namespace {

// In a forked child the operation lock starts free, whoever held it. A
// pending I/O result there can only be that of an operation another thread
// was in the middle of, which never ends in the child (every operation takes
// or checks each code it causes before it returns): left in place it would
// become the answer of the child's next probe, so it goes.
void ForgetInterruptedOperation() { State().PendingIoResult = 0; }

// The one load-time entry: the host's drive table and lock first, then
// LibraryInit with the local heap size that the library asks for.
[[gnu::constructor]] void OnLoad() {
    host::LoadDrives();
    host::OperationLock::Start(ForgetInterruptedOperation);
    LibraryInit(8192);
}

}  // namespace

uint16_t LibraryInit(uint16_t heapSize) {
    LibraryState& state = State();
    state.Initialising = true;
    // There is no local heap to create on this host and the processor class
    // changes nothing, so a heap size only has to be accepted.
    (void)heapSize;
    state.ExitStatus = 1;
    try {
        CheckStackRoom(0, site::kEnterInit);
    } catch (const LoadAborted&) {
        // RunError during loading has shown its message and set ExitStatus 0.
    }
    state.Initialising = false;
    return state.ExitStatus;
}

}  // namespace kestravo
