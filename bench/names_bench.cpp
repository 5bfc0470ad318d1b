// SPDX-License-Identifier: MIT
// Name resolution (host::ResolveHostPath) in directories of 10, 1000 and
// 10000 entries: a name spelled as the host spells it (one stat), a name in
// another case (the exact stat misses, then one scan of the directory finds
// it) and a missing name (the stat misses, the scan finds nothing).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_dir.h"
#include "host/names.h"

namespace {

using kestravo::bench::EntryName;

struct Dir {
    std::string path;
    size_t entries;
};

// One directory per size, made on first use and removed at exit.
const Dir& DirectoryOf(size_t entries) {
    struct Dirs {
        std::string root = kestravo::bench::MakeTempDir("names");
        Dir dirs[3];
        ~Dirs() { kestravo::bench::RemoveTree(root); }
    };
    static Dirs all;
    size_t slot = entries <= 10 ? 0 : entries <= 1000 ? 1 : 2;
    Dir& d = all.dirs[slot];
    if (d.path.empty()) {
        d.path = all.root + "/d" + std::to_string(entries);
        d.entries = entries;
        kestravo::bench::FillDirectory(d.path, entries);
    }
    return d;
}

std::string Upper(std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
}

void Resolve(benchmark::State& state, const std::string& leaf, bool wantExists) {
    const Dir& d = DirectoryOf(static_cast<size_t>(state.range(0)));
    const std::string name = d.path + "/" + leaf;
    for (auto _ : state) {
        kestravo::host::HostPath found = kestravo::host::ResolveHostPath(name);
        if (found.code != 0 || found.exists != wantExists) {
            state.SkipWithError("unexpected resolution");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_Resolve_ExactHit(benchmark::State& s) {
    Resolve(s, EntryName(static_cast<size_t>(s.range(0)) / 2), true);
}
void BM_Resolve_CaseVariantHit(benchmark::State& s) {
    Resolve(s, Upper(EntryName(static_cast<size_t>(s.range(0)) / 2)), true);
}
void BM_Resolve_Missing(benchmark::State& s) { Resolve(s, "NOSUCHFILE.DAT", false); }

BENCHMARK(BM_Resolve_ExactHit)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Resolve_CaseVariantHit)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Resolve_Missing)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace
