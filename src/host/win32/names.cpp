// SPDX-License-Identifier: MIT
// DOS names on Win32. The system already follows the DOS rules (drive
// letters with a current directory each, '\' and '/', no regard to case, a
// final dot meaning no extension); the library applies the text rules
// itself and hands the system the finished name in its \\?\ form, which the
// system takes as it is: no MAX_PATH limit, no second parse.
#include "host/names.h"

#include <cwchar>
#include <vector>

#include "host/common/ascii.h"
#include "host/common/dos_grammar.h"
#include "host/win32/win32.h"
#include "kestravo.h"

namespace kestravo::host {

namespace win32 {

namespace {

bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Splits text into components and applies them to comps: empty ones and "."
// skipped, ".." (or any run of dots) goes up, at the root it stays there.
// Every other component loses its final dots and spaces, as Win32 drops
// them; one that is nothing else is no name at all.
bool AddWideComponents(std::vector<std::wstring>& comps, std::wstring_view text) {
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = i;
        while (end < text.size() && !IsWideSeparator(text[end])) ++end;
        std::wstring_view part = text.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        if (part.find_first_not_of(L'.') == std::wstring_view::npos) {
            if (part.size() >= 2 && !comps.empty()) comps.pop_back();
            continue;
        }
        size_t keep = part.size();
        while (keep > 0 && (part[keep - 1] == L'.' || part[keep - 1] == L' ')) --keep;
        if (keep == 0) return false;
        comps.emplace_back(part.substr(0, keep));
    }
    return true;
}

// Whether a last component names a device: CON, PRN, AUX, NUL, COM1..9 and
// LPT1..9 (also with the superscript digits), CONIN$ and CONOUT$, in any
// case, with any extension, as Win32 reads them.
bool IsDeviceName(std::wstring_view name) {
    size_t dot = name.find(L'.');
    std::wstring_view base = name.substr(0, dot);
    while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.remove_suffix(1);
    auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    std::wstring b;
    for (wchar_t c : base) b += upper(c);
    if (b == L"CON" || b == L"PRN" || b == L"AUX" || b == L"NUL" || b == L"CONIN$" || b == L"CONOUT$")
        return true;
    if (b.size() == 4 && (b.compare(0, 3, L"COM") == 0 || b.compare(0, 3, L"LPT") == 0)) {
        const wchar_t d = b[3];
        return (d >= L'1' && d <= L'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
    }
    return false;
}

// The components of a drive's current directory, below its root.
std::vector<std::wstring> CurrentComponents(char letter) {
    std::vector<std::wstring> comps;
    const std::wstring dir = DriveCurrentDirectory(letter);
    if (dir.size() >= 3) (void)AddWideComponents(comps, std::wstring_view(dir).substr(3));
    return comps;
}

// Whether two names (components or whole paths) name the same entry,
// compared the way the file system compares names: ignoring case.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The name of the file whose full Win32 name is full ("X:\..."), relative
// to the current drive's current directory, against which every operation
// resolves a relative name: down from it, or up with ".." to the directory
// the two share and down from there. Only on the current drive: ".." in a
// name stops at its drive's root, so a name relative to one drive's
// directory never reaches another drive. False for a file on another drive,
// for the directory itself, and when the name is longer than 255 characters.
bool NameFromCurrentDirectory(std::wstring_view full, std::string& name) {
    const char letter = CurrentDriveLetter();
    if (full.size() < 3 || full[0] > 0x7F || UpCase(static_cast<char>(full[0])) != letter) return false;
    const std::vector<std::wstring> from = CurrentComponents(letter);
    std::vector<std::wstring> to;
    if (!AddWideComponents(to, full.substr(3))) return false;
    size_t shared = 0;
    while (shared < from.size() && shared < to.size() && SameIgnoringCase(from[shared], to[shared])) ++shared;
    if (shared == from.size() && shared == to.size()) return false;
    std::wstring relative;
    for (size_t i = shared; i < from.size(); ++i) relative += relative.empty() ? L".." : L"\\..";
    for (size_t i = shared; i < to.size(); ++i) {
        if (!relative.empty()) relative += L'\\';
        relative += to[i];
    }
    // A name whose second character is a colon would read as a drive.
    if (relative.size() >= 2 && relative[1] == L':') relative.insert(0, L".\\");
    std::string narrow = Narrow(relative);
    if (narrow.size() > 255) return false;
    name = std::move(narrow);
    return true;
}

}  // namespace

NativeName NativeNameOf(std::string_view dosName) {
    NativeName out;
    if (dosName.empty()) {
        out.code = RC_FILENOTFOUND;
        return out;
    }
    const dos::NameText text = dos::SplitName(dosName);
    if (text.hasNul || text.network) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    out.letter = text.drive != 0 ? text.drive : CurrentDriveLetter();
    if (!DriveExists(out.letter)) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    std::wstring given;
    if (!Widen(text.path, given)) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    std::vector<std::wstring> comps;
    if (!text.rooted) comps = CurrentComponents(out.letter);
    if (!AddWideComponents(comps, given)) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    out.device = !comps.empty() && IsDeviceName(comps.back());
    out.path = L"\\\\?\\";
    out.path += static_cast<wchar_t>(out.letter);
    out.path += L":\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i != 0) out.path += L'\\';
        out.path += comps[i];
    }
    return out;
}

uint16_t FileNameOf(const char* dosName, NativeName& name) {
    name = NativeNameOf(dosName);
    if (name.code != 0) return name.code;
    if (name.device) return RC_ACCESSDENIED;
    return 0;
}

}  // namespace win32

uint16_t HostPathCode(std::string_view dosName) { return win32::NativeNameOf(dosName).code; }

// The host path is the file's full Win32 name in the caller's character
// set, drive letter first, without the \\?\ prefix.
// The directory it lies in must be there: a missing directory on the way,
// or a file where a directory should be, reaches no host path.
HostPath ResolveHostPath(std::string_view dosName) {
    HostPath out;
    win32::NativeName name = win32::NativeNameOf(dosName);
    out.code = name.code;
    if (out.code != 0) return out;
    const size_t last = name.path.rfind(L'\\');
    // "\\?\X:\" ends at its root's backslash, which the parent keeps.
    const std::wstring parent = name.path.substr(0, last + (last <= 6 ? 1 : 0));
    const DWORD parentAttributes = GetFileAttributesW(parent.c_str());
    if (parentAttributes == INVALID_FILE_ATTRIBUTES || (parentAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    out.exists = GetFileAttributesW(name.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    out.path = win32::Narrow(std::wstring_view(name.path).substr(4));
    return out;
}

// Win32 names are case-insensitive: two spellings of one path, compared
// the way the file system compares names, are one file.
bool SameHostPath(const std::string& a, const std::string& b) {
    std::wstring wideA, wideB;
    if (!win32::Widen(a, wideA) || !win32::Widen(b, wideB)) return a == b;
    return win32::SameIgnoringCase(wideA, wideB);
}

// A Win32 name (in the caller's character set) as a DOS name: its full
// form, drive letter first; when that is longer than 255 characters, the
// name relative to the working directory where one fits.
DosFullName DosNameOfHostPath(std::string_view hostPath) {
    DosFullName out;
    if (hostPath.empty()) {
        out.code = RC_FILENOTFOUND;
        return out;
    }
    std::wstring given;
    if (hostPath.find('\0') != std::string_view::npos || !win32::Widen(hostPath, given)) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            out.code = win32::LastDosCode();
            return out;
        }
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n + 1);
    }
    if (full.compare(0, 4, L"\\\\?\\") == 0) full.erase(0, 4);
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') {
        out.code = RC_INVALIDDRIVE;  // a network name: no drive holds it
        return out;
    }
    out.name = win32::Narrow(full);
    out.name[0] = UpCase(out.name[0]);
    // Too long for a ShortStr: the name relative to the working directory
    // where that one fits.
    if (std::string relative; out.name.size() > 255 && win32::NameFromCurrentDirectory(full, relative)) {
        out.name = std::move(relative);
    }
    return out;
}

DosFullName ResolveDosName(std::string_view dosName) {
    DosFullName out;
    const dos::NameText text = dos::SplitName(dosName);
    if (text.hasNul || text.network) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    const char letter = text.drive != 0 ? text.drive : win32::CurrentDriveLetter();
    if (!win32::DriveExists(letter)) {
        out.code = RC_PATHNOTFOUND;
        return out;
    }
    std::string relative;
    if (!text.rooted) {
        const std::string current = win32::Narrow(win32::DriveCurrentDirectory(letter));
        if (current.size() > 3) dos::AddComponents(relative, std::string_view(current).substr(3), false);
    }
    dos::AddComponents(relative, text.path, false);
    out.name += letter;
    out.name += ":\\";
    for (char c : relative) out.name += c == '/' ? '\\' : c;
    return out;
}

int ViewDrive(char letter, std::string& root, std::string& directory) {
    if (!win32::DriveExists(letter)) return -1;
    root.assign(1, letter);
    root += ":\\";
    const std::string current = win32::Narrow(win32::DriveCurrentDirectory(letter));
    directory = current.size() > 3 ? current.substr(3) : std::string();
    return win32::CurrentDriveLetter() == letter ? 1 : 0;
}

// The drives are the system's: a letter is not the library's to map.
uint16_t MapDriveLetter(char letter, const char*) {
    const bool valid = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    return valid ? RC_ACCESSDENIED : RC_INVALIDDRIVE;
}

bool DriveProblem(size_t, std::string&) { return false; }

}  // namespace kestravo::host
