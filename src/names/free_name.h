// SPDX-License-Identifier: MIT
// Free names: eight random capital letters for which the probe answers
// RC_FILENOTFOUND, drawn from a clock-seeded linear congruential generator.
#pragma once

#include <cstdint>

#include "frame/short_str.h"

namespace kestravo {

// GeneratorSeed := (second*256 + hundredths) * 65536 + (hour*256 + minute)
// from the host's local time of day.
void SeedFromClock();
// Advance the seed and scale it to 0..n-1.
uint16_t RandomBelow(uint16_t n);

// Eight capital letters straight from the generator as it stands, not probed.
ShortStr DrawCandidate();

// Draw candidates from the generator as it stands until the probe answers
// RC_FILENOTFOUND. Gives up, with the empty text, when the probe answers a
// code that no other name would change (the directory is gone, no handle is
// left) or after kMaxFreeNameCandidates candidates.
ShortStr DrawFreeName();
inline constexpr uint32_t kMaxFreeNameCandidates = 65536;

// GETFREEFILE: SeedFromClock, then DrawFreeName.
ShortStr GetFreeFile();

}  // namespace kestravo
