// SPDX-License-Identifier: MIT
// FILEEXIST through the C interface in one big directory, calls per second:
//   Missing      a free name: the exact open misses, then the case-insensitive
//                lookup scans the directory once and finds nothing (the
//                answer GETFREEFILE waits for)
//   ExactHit     a name spelled as on disk: open and close, no scan
//   CaseVariant  a name in another case: the exact open misses, one scan
//                finds the entry, then open and close
// The directory is $KESTRAVO_BENCH_DIR when set (kestravo_bench_inputs bigdir makes
// it), otherwise a temporary one; it has $KESTRAVO_BENCH_ENTRIES entries
// (100000 unless set).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench_dir.h"
#include "kestravo.h"

namespace {

using kestravo::bench::EntryName;

struct BigDir {
    std::string path;
    size_t entries = kestravo::bench::EnvSize("KESTRAVO_BENCH_ENTRIES", 100000);
    bool owned = false;
    BigDir() {
        const char* given = std::getenv("KESTRAVO_BENCH_DIR");
        if (given != nullptr && *given != '\0') {
            path = given;
        } else {
            path = kestravo::bench::MakeTempDir("bigdir");
            owned = true;
            kestravo::bench::FillDirectory(path, entries);
        }
    }
    ~BigDir() {
        if (owned) kestravo::bench::RemoveTree(path);
    }
};

const BigDir& Dir() {
    static BigDir dir;
    return dir;
}

struct Name {
    uint8_t bytes[256];
    explicit Name(const std::string& text) {
        bytes[0] = static_cast<uint8_t>(text.size());
        text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
    }
};

void Probe(benchmark::State& state, const std::string& leaf, uint8_t expected) {
    const BigDir& dir = Dir();
    const std::string text = dir.path + "/" + leaf;
    if (text.size() > 79) {
        state.SkipWithError("directory name too long for a file name");
        return;
    }
    Name name(text);
    for (auto _ : state) {
        uint8_t code = FILEEXIST(name.bytes);
        if (code != expected) {
            state.SkipWithError(("FILEEXIST gave " + std::to_string(code)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["entries"] = static_cast<double>(dir.entries);
}

void BM_FileExist_Missing(benchmark::State& s) { Probe(s, "QWERTYUI", RC_FILENOTFOUND); }
void BM_FileExist_ExactHit(benchmark::State& s) { Probe(s, EntryName(Dir().entries / 2), RC_OK); }
void BM_FileExist_CaseVariant(benchmark::State& s) {
    std::string upper = EntryName(Dir().entries / 2);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    Probe(s, upper, RC_OK);
}

BENCHMARK(BM_FileExist_Missing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileExist_ExactHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExist_CaseVariant)->Unit(benchmark::kMillisecond);

}  // namespace
