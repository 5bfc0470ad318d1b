// SPDX-License-Identifier: MIT
// Reading back a compare result file through the C interface:
//   Records_OneByOne/N  GETCOMPAREERRREC for each of N records (a positioning
//                       and a 6-byte read per record)
//   Records_Bulk/N      kestravo_read_records of all N records in runs of
//                       4096 (one positioning and one read per run)
//   Version             KESTRAVOVER: the cost of the exported boundary alone
//                       (the lock, the operation record, the stack check)
// The result file is written directly, N records long, in a temporary
// directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "kestravo.h"
#include "kestravo_ext.h"

namespace {

// A directory with a result file of n records, open in a FILEINFO.
class OpenResult {
public:
    explicit OpenResult(int32_t n) : dir_(kestravo::bench::MakeTempDir("records")) {
        std::string path = dir_ + "/RESULT";
        std::string bytes = "Compfilev1.0";
        bytes += std::string("\1\0\0", 3);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<uint32_t>(n) >> (8 * i)) & 0xFF);
        for (int32_t k = 0; k < n; ++k) {
            uint32_t position = static_cast<uint32_t>(k) + 1;
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((position >> (8 * i)) & 0xFF);
            bytes += static_cast<char>(k);
            bytes += static_cast<char>(~k);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
        std::memset(&info_, 0, sizeof info_);
        info_.Name[0] = static_cast<uint8_t>(path.size());
        std::memcpy(info_.Name + 1, path.data(), path.size());
        if (path.size() > 255 || OPENCOMPAREFILE(&info_) != RC_OK) std::abort();
    }
    ~OpenResult() {
        CLOSECOMPAREFILE(&info_);
        kestravo::bench::RemoveTree(dir_);
    }
    const FILEINFO& info() const { return info_; }

private:
    std::string dir_;
    FILEINFO info_;
};

void BM_Records_OneByOne(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    OpenResult result(n);
    uint8_t rec[6];
    for (auto _ : state) {
        for (int32_t k = 0; k < n; ++k) {
            if (GETCOMPAREERRREC(&result.info(), k, rec) != RC_OK) state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Records_Bulk(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    OpenResult result(n);
    std::vector<DIFFREC> recs(4096);
    for (auto _ : state) {
        for (int32_t k = 0; k < n;) {
            int32_t got = 0;
            if (kestravo_read_records(&result.info(), k, 4096, recs.data(), &got) != RC_OK || got == 0) {
                state.SkipWithError("read failed");
                break;
            }
            k += got;
        }
        benchmark::DoNotOptimize(recs.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Version(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KESTRAVOVER());
}

}  // namespace

BENCHMARK(BM_Records_OneByOne)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_Bulk)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Version);
