// SPDX-License-Identifier: MIT
#include "names/separate.h"

#include <cstring>

#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/stack_room.h"
#include "host/host.h"

namespace kestravo {

namespace {

// The split's own copies: the upper-cased path and the current directory of
// the path's drive (one ShortStr's room each), with room to spare.
constexpr size_t kSplitStorage = 3 * sizeof(ShortStr);

size_t Capacity(uint16_t cap) { return cap < kShortStrCapacity ? cap : kShortStrCapacity; }

// Append one character to a caller's string and cut it back to its capacity:
// a full string stays as it is, and nothing is written past its capacity.
void AppendCut(uint8_t* text, size_t cap, char c) {
    size_t n = text[0];
    if (n >= cap) return;
    text[1 + n] = static_cast<uint8_t>(c);
    text[0] = static_cast<uint8_t>(n + 1);
}

// Put one character in front of a caller's string and cut it back to its
// capacity. The string never holds more than its capacity, so the shifted
// text needs at most one byte beyond it, and only when that byte is kept.
void PrependCut(uint8_t* text, size_t cap, char c) {
    size_t n = text[0] + 1;
    if (n > cap) n = cap;
    if (n == 0) {
        text[0] = 0;
        return;
    }
    std::memmove(text + 2, text + 1, n - 1);
    text[1] = static_cast<uint8_t>(c);
    text[0] = static_cast<uint8_t>(n);
}

// The directory of a path whose directory is its drive's current one: "\",
// the drive's current directory below its root and "\", each character cut
// to the capacity. The directory is read (DriveDirectory) straight into
// a buffer as long as Dir can be, not through a 255-character "X:\DIR"
// text: so a current directory whose DOS form is longer than 255 characters
// is cut at the end of Dir like any other part, and Dir holds the first
// characters of the drive's own directory. Cutting the "X:\DIR" text first
// would lose its closing backslash, and the last backslash left in it would
// make Dir an ancestor's directory.
//
// Code 64 ('@') wraps to drive 0, the current drive; any other character is
// just another drive number that the drive table does not know, and so
// stands at its root, as does a drive whose directory cannot be read.
void AppendDriveDirectory(char drive, uint8_t* dir, size_t dirCap) {
    const uint8_t number = static_cast<uint8_t>(static_cast<uint8_t>(drive) - 64);
    // Dir holds at most 255 characters, the leading "\" one of them.
    char below[kShortStrCapacity + 1];
    DriveDirectory(number, below, sizeof below);
    AppendCut(dir, dirCap, '\\');
    const size_t length = strnlen(below, sizeof below);
    for (size_t i = 0; i < length; ++i) AppendCut(dir, dirCap, below[i]);
    if (length != 0) AppendCut(dir, dirCap, '\\');
}

[[gnu::noinline]] void Split(const ShortStr& path, char& drive, uint8_t* dir, size_t dirCap,
                             uint8_t* name, size_t nameCap, uint8_t* ext, size_t extCap) {
    // Our own copy, in upper case, taken before any output is written
    // (an output buffer may be the very text that was passed in).
    ShortStr p = path;
    const size_t n = p.length();
    for (size_t i = 1; i <= n; ++i) p.bytes[i] = static_cast<uint8_t>(UpCase(static_cast<char>(p.bytes[i])));
    auto at = [&p](size_t i) { return static_cast<char>(p.bytes[i]); };  // 1-based

    // The current drive's letter, the first character of its current
    // directory text: the letter alone, without asking for the directory.
    const char currentDrive = static_cast<char>(64 + host::Table().CurrentDrive());

    // Every part empty, the drive a blank, until the path says more.
    drive = ' ';
    dir[0] = 0;
    name[0] = 0;
    ext[0] = 0;

    // The empty path splits into nothing.
    if (n == 0) return;

    // The drive letter given before a colon, else the current drive.
    drive = (n >= 2 && at(2) == ':') ? at(1) : currentDrive;

    // Only position 3 decides where the directory comes from.
    if (n >= 3 && at(3) == '\\') {
        size_t last = 3;
        for (size_t i = n; i > 3; --i) {
            if (at(i) == '\\') {
                last = i;
                break;
            }
        }
        for (size_t i = 3; i <= last; ++i) AppendCut(dir, dirCap, at(i));
    } else {
        AppendDriveDirectory(drive, dir, dirCap);
    }

    // The last component, backwards. The last dot divides name from
    // extension; every dot is dropped; a backslash at the very end is skipped.
    bool sawDot = false;
    size_t i = n;
    for (;;) {
        char c = at(i);
        if (c == '.') {
            sawDot = true;
        } else if (c != '\\') {
            if (sawDot) {
                PrependCut(name, nameCap, c);
            } else {
                PrependCut(ext, extCap, c);
            }
        }
        --i;
        if (i == 0 || at(i) == ':' || at(i) == '\\') break;
    }

    // A component without a dot (or with its only dot at the front)
    // is the name, not the extension.
    if (name[0] == 0) {
        size_t m = ext[0] < nameCap ? ext[0] : nameCap;
        std::memmove(name + 1, ext + 1, m);
        name[0] = static_cast<uint8_t>(m);
        ext[0] = 0;
    }
}

}  // namespace

void SeparateFileName(const ShortStr& path, char& drive, uint8_t* dir, uint16_t dirCap,
                      uint8_t* name, uint16_t nameCap, uint8_t* ext, uint16_t extCap) {
    CheckStackRoom(kSplitStorage, site::kEnterSeparate);
    Split(path, drive, dir, Capacity(dirCap), name, Capacity(nameCap), ext, Capacity(extCap));
}

ShortStr BuildFullName(char drive, const uint8_t* dir, const uint8_t* name, const uint8_t* ext) {
    auto text = [](const uint8_t* s) {
        return std::string_view(reinterpret_cast<const char*>(s + 1), s[0]);
    };
    ShortStr full;
    full.Append(drive);
    full.Append(':');
    full.Append(text(dir));
    full.Append(text(name));
    full.Append('.');
    full.Append(text(ext));
    return full;
}

ShortStr NormalisePath(const ShortStr& path, FILEINFO& record) {
    SeparateFileName(path, record.Drive, record.Dir, kShortStrCapacity, record.Name,
                     kShortStrCapacity, record.Ext, kShortStrCapacity);
    return BuildFullName(record.Drive, record.Dir, record.Name, record.Ext);
}

}  // namespace kestravo
