// SPDX-License-Identifier: MIT
#include "names/free_name.h"

#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/stack_room.h"
#include "host/host.h"
#include "kestravo.h"
#include "names/file_exist.h"

namespace kestravo {

void SeedFromClock() {
    host::TimeOfDay t = host::Table().LocalTime();
    State().GeneratorSeed = (static_cast<uint32_t>(t.second) * 256 + t.hundredths) * 65536u +
                            (static_cast<uint32_t>(t.hour) * 256 + t.minute);
}

uint16_t RandomBelow(uint16_t n) {
    uint32_t& seed = State().GeneratorSeed;
    seed = seed * 134775813u + 1u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<uint16_t>((static_cast<uint64_t>(seed) * n) >> 32);
}

ShortStr DrawCandidate() {
    ShortStr name;
    for (int i = 0; i < 8; ++i) name.Append(static_cast<char>('A' + RandomBelow(26)));
    return name;
}

namespace {

// Probe answers that no other name in the same directory would change: the
// current directory is gone or its drive is invalid, or no handle is left.
bool HopelessProbe(uint8_t code) {
    return code == RC_PATHNOTFOUND || code == RC_TOOMANYFILES || code == RC_INVALIDDRIVE;
}

}  // namespace

ShortStr DrawFreeName() {
    for (uint32_t tries = 0; tries < kMaxFreeNameCandidates; ++tries) {
        ShortStr candidate = DrawCandidate();
        uint8_t code = FileExist(candidate);
        if (code == RC_FILENOTFOUND) return candidate;
        if (HopelessProbe(code)) break;
    }
    return ShortStr{};
}

ShortStr GetFreeFile() {
    CheckStackRoom(2 * sizeof(ShortStr), site::kEnterGetFreeFile);
    SeedFromClock();
    return DrawFreeName();
}

}  // namespace kestravo
