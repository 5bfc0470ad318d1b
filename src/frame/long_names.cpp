// SPDX-License-Identifier: MIT
#include "frame/long_names.h"

#include <array>
#include <atomic>
#include <string>

namespace kestravo {

namespace {

struct Slot {
    uint64_t serial = 0;
    std::string name;
};

// Serials come from one counter for the whole process, so that a serial
// bound on one thread never matches a slot of another.
std::atomic<uint64_t> g_nextSerial{1};

thread_local std::array<Slot, kLongNameSlots> t_slots;

}  // namespace

uint64_t KeepLongName(std::string_view name) {
    uint64_t serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = t_slots[serial % kLongNameSlots];
    slot.serial = serial;
    slot.name.assign(name);
    return serial;
}

const char* KeptLongName(uint64_t serial) {
    if (serial == 0) return nullptr;
    const Slot& slot = t_slots[serial % kLongNameSlots];
    return slot.serial == serial ? slot.name.c_str() : nullptr;
}

}  // namespace kestravo
