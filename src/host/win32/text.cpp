// SPDX-License-Identifier: MIT
// The caller's bytes are text in the ANSI code page; the system's names are
// UTF-16.
#include "host/win32/win32.h"

namespace kestravo::host::win32 {

bool Widen(std::string_view ansi, std::wstring& wide) {
    wide.clear();
    if (ansi.empty()) return true;
    const int size = static_cast<int>(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), size, nullptr, 0);
    if (n <= 0) return false;
    wide.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), size, wide.data(), n) == n;
}

namespace {

std::string Encode(UINT codePage, std::wstring_view wide) {
    std::string out;
    if (wide.empty()) return out;
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

// A character the code page lacks comes out as its default character ('?'),
// which no file name holds: such a name is shown but cannot be given back.
std::string Narrow(std::wstring_view wide) { return Encode(CP_ACP, wide); }

std::string ToUtf8(std::wstring_view wide) { return Encode(CP_UTF8, wide); }

}  // namespace kestravo::host::win32
