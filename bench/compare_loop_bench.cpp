// SPDX-License-Identifier: MIT
// The compare inner loop on one 4096-byte chunk pair: find the differing
// bytes and encode a 6-byte record for each into a buffer with room for all
// (COMPAREFILE writes its gathered records out when the buffer is full; here
// the buffer is reused).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "compare/differences.h"
#include "compare/result_format.h"

namespace {

namespace fmt = kestravo::result_format;

constexpr size_t kChunk = 4096;

struct Gather {
    uint8_t buffer[kChunk * fmt::kRecordSize];
    int64_t count = 0;
};

// b is a with every stride-th byte changed, starting at offset first.
void MakePair(std::vector<uint8_t>& a, std::vector<uint8_t>& b, size_t stride, size_t first) {
    a.resize(kChunk);
    uint32_t x = 12345;
    for (auto& byte : a) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    b = a;
    if (stride == 0) return;
    for (size_t i = first; i < kChunk; i += stride) b[i] = static_cast<uint8_t>(~a[i]);
}

void CompareChunk(benchmark::State& state, size_t stride, size_t first) {
    std::vector<uint8_t> a, b;
    MakePair(a, b, stride, first);
    Gather g;
    for (auto _ : state) {
        g.count += static_cast<int64_t>(
            kestravo::EncodeDifferences(a.data(), b.data(), kChunk, 1, g.buffer));
        benchmark::DoNotOptimize(g.buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
    state.counters["records/chunk"] =
        static_cast<double>(g.count) / static_cast<double>(state.iterations());
}

void BM_CompareChunk_Equal(benchmark::State& s) { CompareChunk(s, 0, 0); }
// One difference in the middle of the chunk (row 2 of the benchmark has one
// in every 16th chunk).
void BM_CompareChunk_OneDifference(benchmark::State& s) { CompareChunk(s, kChunk, 2049); }
void BM_CompareChunk_SparseEvery64(benchmark::State& s) { CompareChunk(s, 64, 17); }
void BM_CompareChunk_DenseEveryByte(benchmark::State& s) { CompareChunk(s, 1, 0); }

BENCHMARK(BM_CompareChunk_Equal);
BENCHMARK(BM_CompareChunk_OneDifference);
BENCHMARK(BM_CompareChunk_SparseEvery64);
BENCHMARK(BM_CompareChunk_DenseEveryByte);

}  // namespace
