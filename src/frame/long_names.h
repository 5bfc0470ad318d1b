// SPDX-License-Identifier: MIT
// Names longer than a FileControlBlock's OemName field (79 characters).
//
// OemName is a display field of fixed size in the caller's memory. A block
// bound to a longer name keeps a cut copy there, and the whole name is kept
// here, in a small ring of slots that belongs to the calling thread. The
// block's reserved bytes carry the serial number of its slot's binding;
// serials are unique in the process, so a block whose binding has been
// overwritten by newer ones, that was bound on another thread, or whose bytes
// were never bound at all, finds no name here and opens nothing. The cut copy
// itself is never handed to the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestravo {

// Keep name; returns its serial (never 0).
uint64_t KeepLongName(std::string_view name);

// The name kept under serial, NUL-terminated, or null when the calling
// thread no longer holds it (or never did).
const char* KeptLongName(uint64_t serial);

// How many long names a thread keeps at once. An operation needs one for
// each block it binds to a long name and then uses by name; a few suffice,
// and the ring is several times larger.
inline constexpr unsigned kLongNameSlots = 16;

}  // namespace kestravo
