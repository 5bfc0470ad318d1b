// SPDX-License-Identifier: MIT
// The exported boundary of the frame: the version query and the exit
// procedure. The load-time entry lives with the library state.
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/stack_room.h"
#include "kestravo.h"

extern "C" {

KESTRAVO_API uint32_t KESTRAVOVER(void) {
    kestravo::ApiLock lock;
    kestravo::CheckStackRoom(0, kestravo::site::kEnterVersion);
    return KESTRAVO_VERSION;
}

// Unloading closes and releases nothing: files held open in callers' records
// stay open.
KESTRAVO_API int16_t WEP(int16_t /*reason*/) {
    kestravo::ApiLock lock;
    kestravo::CheckStackRoom(0, kestravo::site::kEnterWep);
    return 1;
}

}  // extern "C"
