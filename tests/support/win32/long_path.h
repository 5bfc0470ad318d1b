// SPDX-License-Identifier: MIT
// A host path as the Windows test helpers hand it to the system: an
// absolute one that MAX_PATH would stop gets the \\?\ form (separators as
// '\', which that form needs), so that the helpers reach files at any depth,
// as the library does.
#pragma once

#include <filesystem>
#include <string>

namespace kestravo::testing {

// Whether path is absolute and long enough that MAX_PATH may stop it.
inline bool NeedsLongForm(const std::string& path) {
    return path.size() >= 200 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

inline std::wstring LongPathW(const std::string& path) {
    std::wstring wide = std::filesystem::path(path).wstring();
    if (!NeedsLongForm(path)) return wide;
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return L"\\\\?\\" + wide;
}

}  // namespace kestravo::testing
