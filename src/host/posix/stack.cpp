// SPDX-License-Identifier: MIT
#include <pthread.h>

#include "host/posix/ops.h"

namespace kestravo::host::posix {

namespace {

uintptr_t MeasureLowBound() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* address = nullptr;
    size_t size = 0;
    size_t guard = 0;
    bool known = pthread_attr_getstack(&attr, &address, &size) == 0;
    if (pthread_attr_getguardsize(&attr, &guard) != 0) guard = 0;
    pthread_attr_destroy(&attr);
    if (!known || address == nullptr) return 0;
    // The guard pages sit at the low end of the reported range.
    return reinterpret_cast<uintptr_t>(address) + guard;
}

}  // namespace

uintptr_t StackLowBound() {
    // Measured once per thread: on the main thread the query reads
    // /proc/self/maps, far too slow for every operation's entry.
    thread_local const uintptr_t low = MeasureLowBound();
    return low;
}

}  // namespace kestravo::host::posix
