// SPDX-License-Identifier: MIT
// DOS attributes are the low bits of the Win32 file attributes, with the
// same values: read-only 0x01, hidden 0x02, system 0x04, directory 0x10,
// archive 0x20. Setting them changes those four bits and keeps every other
// bit the file has (not indexed, offline, ...).
#include "host/win32/win32.h"
#include "kestravo.h"

namespace kestravo::host::win32 {

namespace {

constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kSettableBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
static_assert(FILE_ATTRIBUTE_READONLY == ATTR_READONLY && FILE_ATTRIBUTE_HIDDEN == ATTR_HIDDEN &&
              FILE_ATTRIBUTE_SYSTEM == ATTR_SYSTEM && FILE_ATTRIBUTE_DIRECTORY == ATTR_DIRECTORY &&
              FILE_ATTRIBUTE_ARCHIVE == ATTR_ARCHIVE);

}  // namespace

uint16_t GetAttributes(const char* name, uint16_t* attr) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    const DWORD attributes = GetFileAttributesW(native.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastDosCode();
    *attr = static_cast<uint16_t>(attributes & kDosBits);
    return 0;
}

uint16_t SetAttributes(const char* name, uint16_t attr) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    const DWORD attributes = GetFileAttributesW(native.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastDosCode();
    DWORD wanted = (attributes & ~kSettableBits) | (attr & kSettableBits);
    if (wanted == attributes) return 0;
    // The directory bit is the file's type, not an attribute to set; a
    // file left with no attribute at all is a normal file.
    wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
    auto set = [&](DWORD bits) {
        return SetFileAttributesW(native.path.c_str(), bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL) != 0;
    };
    // The other bits go first and read-only after them, in a call of its
    // own: a file system that keeps hidden and system apart from read-only
    // (wine keeps them in an extended attribute, which a read-only file
    // cannot be given) would otherwise lose them.
    const DWORD others = wanted & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((wanted & FILE_ATTRIBUTE_READONLY) && others != (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) &
                                                         ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))) {
        if (!set(others)) return LastDosCode();
    }
    if (!set(wanted)) return LastDosCode();
    return 0;
}

}  // namespace kestravo::host::win32
