// SPDX-License-Identifier: MIT
// SEPARATEFILENAME on any bytes with any capacities.
//
// Input: one byte choosing the drive table, three 16-bit capacities (Dir,
// Name, Ext), then the path's characters (at most 255).
//
// Checked on every input:
// - nothing is written past a capacity: each output buffer is exactly as
//   large as its capacity allows (the sanitizer sees the end), and for
//   capacities above 255 the bytes past 255 characters are guard bytes that
//   must keep their pattern;
// - the outputs are exactly those of the splitting rules, computed here by a
//   plain model that works on whole strings and cuts once at the end;
// - the caller's path and the pending I/O result are unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/library_state.h"
#include "fuzz_common.h"
#include "host/common/drives.h"
#include "kestravo.h"

namespace {

using kestravo::fuzz::Fail;

constexpr uint8_t kGuard = 0xA5;

struct DriveSetup {
    char current;
    // Current directories below the root, in DOS form; drives not listed do
    // not exist.
    std::vector<std::pair<char, std::string>> drives;
};

std::string Repeat(const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += (i ? "\\" : "") + part;
    return out;
}

// Current directories long enough to reach the 255-character limits of Dir
// and of the normalised path, and beyond.
const std::vector<DriveSetup>& Setups() {
    static const std::vector<DriveSetup> setups = {
        {'C', {{'A', ""}, {'C', "WORK"}, {'D', "GAMES\\SAVE"}}},
        {'C', {{'C', ""}}},
        {'D', {{'C', "work\\Mixed.Case"}, {'D', Repeat("LEVEL", 41)}}},
        {'C', {{'C', Repeat("ABCDEFGHIJKL", 19)}, {'Z', Repeat("X", 126)}}},
        {'A', {{'A', "A.B\\C.D"}, {'B', std::string(252, 'B')}}},
        // Deeper than a 255-character name reaches: Dir is the first 255
        // characters of the whole directory.
        {'E', {{'E', Repeat("DEEPER", 60)}, {'F', std::string(253, 'F')}}},
    };
    return setups;
}

std::string g_root;

void Install(const DriveSetup& setup) {
    // Only the drives of the setup: the default drive C goes too.
    kestravo::host::ResetDrives();
    kestravo::host::RemoveDrive('C');
    for (const auto& [letter, dir] : setup.drives) {
        kestravo::host::SetDrive(letter, kestravo::host::Drive{g_root, dir});
    }
    kestravo::host::SetCurrentDrive(setup.current);
}

// The whole directory a drive number stands in: letter, ":\", the current
// directory of a known drive and a closing "\", of any length (Dir is cut
// from it at its capacity, not from a text first cut at 255 characters).
std::string CurrentDirText(const DriveSetup& setup, uint8_t number) {
    char letter = number == 0 ? setup.current : static_cast<char>(64 + number);
    std::string text{letter, ':', '\\'};
    for (const auto& [l, dir] : setup.drives) {
        if (l == letter && number <= 26 && !dir.empty()) text += dir + "\\";
    }
    return text;
}

struct Parts {
    char drive = ' ';
    std::string dir, name, ext;
};

std::string Cut(const std::string& s, size_t cap) { return s.substr(0, cap < s.size() ? cap : s.size()); }

Parts Model(const DriveSetup& setup, const std::string& path, size_t dirCap, size_t nameCap,
            size_t extCap) {
    Parts out;
    std::string p = path;
    for (char& c : p) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    const size_t n = p.size();
    if (n == 0) return out;
    auto at = [&p](size_t i) { return p[i - 1]; };  // 1-based
    std::string current = CurrentDirText(setup, 0);
    out.drive = (n >= 2 && at(2) == ':') ? at(1) : current[0];

    std::string base = CurrentDirText(setup, static_cast<uint8_t>(static_cast<uint8_t>(out.drive) - 64));
    const std::string& source = (n >= 3 && at(3) == '\\') ? p : base;
    size_t last = source.rfind('\\');  // never npos: position 3 holds one
    out.dir = Cut(source.substr(2, last - 1), dirCap);

    std::string name, ext;
    bool dot = false;
    for (size_t i = n;;) {
        char c = at(i);
        if (c == '.') {
            dot = true;
        } else if (c != '\\') {
            (dot ? name : ext).insert(0, 1, c);
        }
        --i;
        if (i == 0 || at(i) == ':' || at(i) == '\\') break;
    }
    out.name = Cut(name, nameCap);
    out.ext = Cut(ext, extCap);
    if (out.name.empty()) {
        out.name = Cut(out.ext, nameCap);
        out.ext.clear();
    }
    return out;
}

// A caller's output buffer of the given capacity, guard bytes after the 255
// characters that the library may use at most.
struct OutBuffer {
    explicit OutBuffer(uint16_t capacity) : cap(capacity), bytes(static_cast<uint8_t*>(std::malloc(capacity + 1u))) {
        std::memset(bytes, kGuard, capacity + 1u);
    }
    ~OutBuffer() { std::free(bytes); }
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
    void Check(const char* what) const {
        size_t usable = cap < 255 ? cap : 255;
        if (bytes[0] > usable) Fail(what);
        // One memcmp against a pattern: a byte loop here would cost more
        // than the call under test.
        static const std::vector<uint8_t> pattern(65536, kGuard);
        if (cap > usable && std::memcmp(bytes + usable + 1, pattern.data(), cap - usable) != 0) Fail(what);
    }
    uint16_t cap;
    uint8_t* bytes;
};

uint16_t Capacity(uint16_t raw) {
    // Mostly the range a caller uses, sometimes any 16-bit value.
    return raw >= 0xF000 ? raw : static_cast<uint16_t>(raw % 300);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = kestravo::fuzz::MakeWorkDir("separate");
    kestravo::fuzz::TrapFatalErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestravo::fuzz::Input in(data, size);
    const DriveSetup& setup = Setups()[in.Byte() % Setups().size()];
    uint16_t dirCap = Capacity(in.Word());
    uint16_t nameCap = Capacity(in.Word());
    uint16_t extCap = Capacity(in.Word());
    size_t length = in.RestSize() < 255 ? in.RestSize() : 255;
    Install(setup);

    // The caller's path: exactly its length byte and characters.
    auto* path = static_cast<uint8_t*>(std::malloc(length + 1));
    path[0] = static_cast<uint8_t>(length);
    std::memcpy(path + 1, in.Rest(), length);
    std::string before(reinterpret_cast<const char*>(path), length + 1);

    auto* drive = static_cast<char*>(std::malloc(1));
    *drive = '?';
    OutBuffer dir(dirCap), name(nameCap), ext(extCap);
    const uint16_t pending = static_cast<uint16_t>(0x1234 + length);
    kestravo::State().PendingIoResult = pending;

    SEPARATEFILENAME(path, drive, dir.bytes, dirCap, name.bytes, nameCap, ext.bytes, extCap);

    dir.Check("Dir written past its capacity");
    name.Check("Name written past its capacity");
    ext.Check("Ext written past its capacity");
    if (std::memcmp(before.data(), path, length + 1) != 0) Fail("the caller's path was changed");
    if (kestravo::State().PendingIoResult != pending) Fail("the pending I/O result was changed");

    auto cap = [](uint16_t c) -> size_t { return c < 255 ? c : 255; };
    Parts want = Model(setup, std::string(reinterpret_cast<const char*>(path + 1), length), cap(dirCap),
                       cap(nameCap), cap(extCap));
    if (*drive != want.drive || dir.Text() != want.dir || name.Text() != want.name || ext.Text() != want.ext) {
        std::fprintf(stderr, "got drive '%c' dir '%s' name '%s' ext '%s'\nwant drive '%c' dir '%s' name '%s' ext '%s'\n",
                     *drive, dir.Text().c_str(), name.Text().c_str(), ext.Text().c_str(), want.drive,
                     want.dir.c_str(), want.name.c_str(), want.ext.c_str());
    }
    if (*drive != want.drive) Fail("Drive differs from the splitting rules");
    if (dir.Text() != want.dir) Fail("Dir differs from the splitting rules");
    if (name.Text() != want.name) Fail("Name differs from the splitting rules");
    if (ext.Text() != want.ext) Fail("Ext differs from the splitting rules");

    kestravo::State().PendingIoResult = 0;
    std::free(drive);
    std::free(path);
    return 0;
}
