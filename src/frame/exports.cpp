// SPDX-License-Identifier: MIT
// The exported boundary of the frame: the version query, the exit procedure
// and the kestravo_ extensions that concern every operation (the fatal mode,
// the last fatal error, the extension version). The load-time entry lives
// with the library state.
#include <cstring>

#include "frame/check_sites.h"
#include "frame/operation.h"
#include "frame/run_error.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "kestravo_ext.h"

static_assert(kestravo::kFatalExit == KESTRAVO_FATAL_EXIT);
static_assert(kestravo::kFatalReturn == KESTRAVO_FATAL_RETURN);

extern "C" {

KESTRAVO_API uint32_t KESTRAVO_CALL KESTRAVOVER(void) {
    return kestravo::Export(uint32_t{0}, [] {
        kestravo::CheckStackRoom(0, kestravo::site::kEnterVersion);
        return KESTRAVO_VERSION;
    });
}

// Unloading closes and releases nothing: files held open in callers' records
// stay open.
KESTRAVO_API int16_t KESTRAVO_CALL WEP(int16_t /*reason*/) {
    return kestravo::Export(int16_t{0}, [] {
        kestravo::CheckStackRoom(0, kestravo::site::kEnterWep);
        return int16_t{1};
    });
}

// The mode is the calling thread's own: no lock, no operation.
KESTRAVO_API int KESTRAVO_CALL kestravo_fatal_mode(int mode) { return kestravo::SetFatalMode(mode); }

KESTRAVO_API int KESTRAVO_CALL kestravo_last_fatal(kestravo_fatal_info* out) {
    kestravo::FatalRecord fatal;
    if (out == nullptr || !kestravo::LastFatal(fatal)) return 0;
    kestravo_fatal_info info;
    std::memset(&info, 0, sizeof info);
    info.number = fatal.number;
    info.unit = fatal.unit;
    info.offset = fatal.offset;
    kestravo::FormatRunErrorTo(info.message, fatal.number, fatal.unit, fatal.offset);
    std::memcpy(out, &info, sizeof info);
    return 1;
}

KESTRAVO_API uint32_t KESTRAVO_CALL kestravo_ext_version(void) { return KESTRAVO_EXT_VERSION; }

}  // extern "C"
