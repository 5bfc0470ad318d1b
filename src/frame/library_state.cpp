// SPDX-License-Identifier: MIT
// The library-wide state, the load-time entry and the process-wide lock.
#include "frame/library_state.h"

#include <pthread.h>

#include "frame/check_sites.h"
#include "frame/run_error_internal.h"
#include "frame/stack_room.h"
#include "host/names.h"

namespace kestravo {

LibraryState& State() {
    static LibraryState state;
    return state;
}

namespace {

pthread_mutex_t& ApiMutex() {
    static pthread_mutex_t mutex = [] {
        pthread_mutex_t m;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m, &attr);
        pthread_mutexattr_destroy(&attr);
        return m;
    }();
    return mutex;
}

// In a forked child only the forking thread lives on; a lock that another
// thread of the parent held would never be released. Start the child with a
// fresh, unlocked mutex. A pending I/O result in the child can only be that
// of an operation another thread was in the middle of, which never ends
// there (every operation takes or checks each code it causes before it
// returns): left in place it would become the answer of the child's next
// probe, so it goes too.
void ResetLockInChild() {
    pthread_mutex_t& mutex = ApiMutex();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    State().PendingIoResult = 0;
}

// The loader's entry: the shared object's constructor runs LibraryInit with
// the local heap size that the library asks for.
[[gnu::constructor]] void OnLoad() {
    ApiMutex();
    pthread_atfork(nullptr, nullptr, ResetLockInChild);
    LibraryInit(8192);
}

}  // namespace

// Each exported operation is one lookup scope: a name it handles several
// times is looked up without regard to case at most once.
ApiLock::ApiLock() {
    pthread_mutex_lock(&ApiMutex());
    host::EnterLookupScope();
}
ApiLock::~ApiLock() {
    host::LeaveLookupScope();
    pthread_mutex_unlock(&ApiMutex());
}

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
