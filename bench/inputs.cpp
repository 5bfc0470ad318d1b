// SPDX-License-Identifier: MIT
// Makes the inputs of scripts/bench.sh, quickly and reproducibly:
//   kestravo_bench_inputs random FILE BYTES SEED   pseudo-random bytes
//   kestravo_bench_inputs flip SRC DST STRIDE      SRC with one byte in every STRIDE
//                                         bytes inverted (the middle one)
//   kestravo_bench_inputs invert SRC DST           SRC with every byte inverted
//   kestravo_bench_inputs smallfiles DIR N         N files of 64..8191 bytes
//   kestravo_bench_inputs bigdir DIR N             N empty files
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_dir.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

uint64_t Next(uint64_t& s) {  // xorshift64*
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
}

void WriteRandom(const std::string& path, uint64_t bytes, uint64_t seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail(path);
    std::vector<uint64_t> block(1 << 17);
    uint64_t s = seed | 1;
    while (bytes > 0) {
        for (auto& w : block) w = Next(s);
        size_t n = bytes < block.size() * 8 ? static_cast<size_t>(bytes) : block.size() * 8;
        if (std::fwrite(block.data(), 1, n, f) != n) Fail(path);
        bytes -= n;
    }
    if (std::fclose(f) != 0) Fail(path);
}

// DST := SRC with change(offset, byte) applied to every byte.
template <class Change>
void Transform(const std::string& from, const std::string& to, Change change) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) Fail(from);
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) Fail(to);
    std::vector<uint8_t> block(1 << 20);
    uint64_t offset = 0;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
        for (size_t i = 0; i < n; ++i) block[i] = change(offset + i, block[i]);
        if (std::fwrite(block.data(), 1, n, out) != n) Fail(to);
        offset += n;
    }
    std::fclose(in);
    if (std::fclose(out) != 0) Fail(to);
}

void SmallFiles(const std::string& dir, size_t count) {
    uint64_t s = 42;
    std::vector<uint8_t> data(8192);
    for (size_t i = 0; i < count; ++i) {
        size_t size = 64 + Next(s) % (8192 - 64);
        for (size_t k = 0; k < size; ++k) data[k] = static_cast<uint8_t>(Next(s));
        std::string path = dir + "/" + kestravo::bench::SmallName(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(data.data(), 1, size, f) != size || std::fclose(f) != 0) Fail(path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    auto number = [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); };
    if (a.size() == 4 && a[0] == "random") {
        WriteRandom(a[1], number(a[2]), number(a[3]));
    } else if (a.size() == 4 && a[0] == "flip") {
        uint64_t stride = number(a[3]);
        Transform(a[1], a[2], [stride](uint64_t at, uint8_t b) {
            return at % stride == stride / 2 ? static_cast<uint8_t>(~b) : b;
        });
    } else if (a.size() == 3 && a[0] == "invert") {
        Transform(a[1], a[2], [](uint64_t, uint8_t b) { return static_cast<uint8_t>(~b); });
    } else if (a.size() == 3 && a[0] == "smallfiles") {
        SmallFiles(a[1], number(a[2]));
    } else if (a.size() == 3 && a[0] == "bigdir") {
        kestravo::bench::FillDirectory(a[1], number(a[2]));
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of bench/inputs.cpp\n");
        return 2;
    }
    return 0;
}
