// SPDX-License-Identifier: MIT
// DOS handles are 16-bit numbers; Win32 handles are pointers. The table
// gives every file the host opens the lowest free number from
// kFirstFileHandle up, so that a handle a caller keeps in a file control
// block never names one of its standard handles.
#include <mutex>
#include <vector>

#include "host/win32/win32.h"
#include "kestravo.h"

namespace kestravo::host::win32 {

namespace {

struct Handles {
    std::mutex lock;
    std::vector<HANDLE> slots;  // slot i is DOS handle i; null when free
};

Handles& Table() {
    // Never destroyed: another thread may still use a handle at exit.
    static Handles* const handles = new Handles;
    return *handles;
}

constexpr size_t kSlots = 0x10000;

}  // namespace

uint16_t AddHandle(HANDLE file, uint16_t* handle) {
    Handles& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    size_t i = kFirstFileHandle;
    while (i < t.slots.size() && t.slots[i] != nullptr) ++i;
    if (i >= kSlots) {
        CloseHandle(file);
        return RC_TOOMANYFILES;
    }
    try {
        if (i >= t.slots.size()) t.slots.resize(i + 1, nullptr);
    } catch (...) {
        CloseHandle(file);
        throw;
    }
    t.slots[i] = file;
    *handle = static_cast<uint16_t>(i);
    return 0;
}

HANDLE HandleOf(uint16_t handle) {
    switch (handle) {
        case 0:
            return GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return GetStdHandle(STD_ERROR_HANDLE);
        default:
            break;
    }
    Handles& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (handle >= t.slots.size() || t.slots[handle] == nullptr) return INVALID_HANDLE_VALUE;
    return t.slots[handle];
}

HANDLE RemoveHandle(uint16_t handle) {
    Handles& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (handle < kFirstFileHandle || handle >= t.slots.size() || t.slots[handle] == nullptr)
        return INVALID_HANDLE_VALUE;
    HANDLE file = t.slots[handle];
    t.slots[handle] = nullptr;
    return file;
}

}  // namespace kestravo::host::win32
