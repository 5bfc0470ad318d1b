// SPDX-License-Identifier: MIT
#include "host/common/dos_grammar.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestravo::host::dos {

namespace {

// The length of out[0, n) without its last component (and the '/' before it).
size_t WithoutLast(const char* out, size_t n) {
    while (n > 0 && out[n - 1] != '/') --n;
    return n > 0 ? n - 1 : 0;
}

}  // namespace

NameText SplitName(std::string_view name) {
    NameText text;
    if (name.find('\0') != std::string_view::npos) {
        text.hasNul = true;
        return text;
    }
    if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
        text.drive = UpCase(name[0]);
        name.remove_prefix(2);
    } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        text.network = true;
    }
    text.rooted = !name.empty() && IsSeparator(name[0]);
    text.path = name;
    return text;
}

void AddComponents(std::string& relative, std::string_view text, bool dropFinalDot, size_t* kept) {
    AddComponents(relative, 0, text, dropFinalDot, kept);
}

namespace {

// The first separator in [at, end), or end. Eight bytes at a time: a name
// is taken apart on every call. In a word, a byte equal to c is a zero byte
// of w ^ c; (x - 0x01..) & ~x & 0x80.. flags the lowest zero byte of x
// exactly (a borrow only flags bytes above it).
const char* NextSeparator(const char* at, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        while (end - at >= 8) {
            uint64_t w;
            std::memcpy(&w, at, sizeof w);
            const uint64_t slash = w ^ (kOnes * '/');
            const uint64_t back = w ^ (kOnes * '\\');
            const uint64_t hits = (((slash - kOnes) & ~slash) | ((back - kOnes) & ~back)) & kHigh;
            if (hits != 0) return at + (std::countr_zero(hits) >> 3);
            at += 8;
        }
    }
    while (at < end && !IsSeparator(*at)) ++at;
    return at;
}

// Whether text, after its leading separators, is its own components joined
// by '/': no '\\', no empty, "." or ".." component, no final separator.
// Most names are; they are appended in one piece.
bool IsPlain(std::string_view text, size_t* start) {
    size_t i = 0;
    while (i < text.size() && IsSeparator(text[i])) ++i;
    *start = i;
    if (i == text.size()) return false;
    const char* at = text.data() + i;
    const char* const end = text.data() + text.size();
    for (;;) {
        const char* const stop = NextSeparator(at, end);
        if (stop != end && *stop == '\\') return false;
        const auto length = static_cast<size_t>(stop - at);
        if (length == 0 || (at[0] == '.' && (length == 1 || (length == 2 && at[1] == '.')))) return false;
        if (stop == end) return true;
        at = stop + 1;
    }
}

}  // namespace

void AddComponents(std::string& path, size_t base, std::string_view text, bool dropFinalDot, size_t* kept) {
    size_t start = 0;
    const bool endsInDot = !text.empty() && text.back() == '.';
    if (!(dropFinalDot && endsInDot) && IsPlain(text, &start)) {
        if (path.size() > base) path += '/';
        path.append(text.substr(start));
        return;
    }
    // Written in place: the result is never longer than what it was plus a
    // separator and the text. The components are out[0, n).
    const size_t before = path.size() - base;
    path.resize(path.size() + 1 + text.size());
    char* out = path.data() + base;
    size_t n = before;
    auto cut = [&](size_t length) {
        n = length;
        if (kept != nullptr && n < *kept) *kept = n;
    };
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        while (at < end && IsSeparator(*at)) ++at;
        const char* start = at;
        while (at < end && !IsSeparator(*at)) ++at;
        const size_t length = static_cast<size_t>(at - start);
        if (length == 0) break;
        if (length == 1 && start[0] == '.') continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            cut(WithoutLast(out, n));
            continue;
        }
        if (n > 0) out[n++] = '/';
        for (size_t i = 0; i < length; ++i) out[n + i] = start[i];
        n += length;
    }
    if (dropFinalDot && n > 0 && out[n - 1] == '.') {
        cut(n - 1);
        size_t last = n;
        while (last > 0 && out[last - 1] != '/') --last;
        if (n - last == 2 && out[last] == '.' && out[last + 1] == '.') {
            cut(WithoutLast(out, n));  // the ".." itself
            cut(WithoutLast(out, n));  // and the parent it stands for
        }
    }
    path.resize(base + n);
}

}  // namespace kestravo::host::dos
