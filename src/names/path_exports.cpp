// SPDX-License-Identifier: MIT
// The exported boundary between DOS names and host paths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/operation.h"
#include "host/names.h"
#include "kestravo_ext.h"

namespace {

// text into out whole, NUL-terminated, or nothing (RC_BUFFERTOOSMALL).
uint8_t StoreWhole(const std::string& text, char* out, size_t cap, size_t* length) {
    // Set before the capacity check, so a caller that gets RC_BUFFERTOOSMALL still learns the
    // size: it can ask with a null out, then again with *length + 1 bytes.
    if (length != nullptr) *length = text.size();
    // The NUL needs a byte too: a text of 10 characters is refused at cap 10 and fits at cap 11.
    if (out == nullptr || cap <= text.size()) return RC_BUFFERTOOSMALL;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return RC_OK;
}

}  // namespace

extern "C" {

KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_host_path(const char* dosName, char* out, size_t cap, size_t* length) {
    return kestravo::ExportCode([&]() -> uint8_t {
        if (dosName == nullptr) return RC_INVALIDPARAM;
        const kestravo::host::HostPath found = kestravo::host::ResolveHostPath(dosName);
        // A name that does not resolve leaves both out and *length unwritten.
        if (found.code != 0) return static_cast<uint8_t>(found.code);
        return StoreWhole(found.path, out, cap, length);
    });
}

// The way back from a host path, with the same rules for out, cap and length as
// kestravo_host_path.
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_dos_name(const char* hostPath, char* out, size_t cap, size_t* length) {
    return kestravo::ExportCode([&]() -> uint8_t {
        if (hostPath == nullptr) return RC_INVALIDPARAM;
        const kestravo::host::DosFullName name = kestravo::host::DosNameOfHostPath(hostPath);
        if (name.code != 0) return static_cast<uint8_t>(name.code);
        return StoreWhole(name.name, out, cap, length);
    });
}

}  // extern "C"
