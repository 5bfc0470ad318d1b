// SPDX-License-Identifier: MIT
// Lookups in directories of different sizes, through the C interface:
//   FileExist_Missing/N     FILEEXIST of a free name in a directory of N
//                           entries: the exact open misses, then the
//                           case-insensitive lookup finds nothing (the answer
//                           GETFREEFILE and every new destination wait for)
//   Stat_Missing/N          the peer: one stat of the same missing name
//   FileExist_ExactHit/N    a name spelled as on disk: open and close
//   FileExist_CaseVariant/N a name in another case: the exact open misses,
//                           the lookup finds the entry, then open and close
//   GetFreeFile/N           GETFREEFILE with the directory as the current one
//   CompareFile/N           COMPAREFILE of two small files of the directory,
//                           its result file created there (and removed again
//                           outside the timing)
// N is 0, 100 and the big directory's size: $KESTRAVO_BENCH_DIR when set
// (kestravo_bench_inputs bigdir makes it), otherwise a temporary one, of
// $KESTRAVO_BENCH_ENTRIES entries (100000 unless set). The small directories
// are made in a temporary directory. All paths must fit a ShortStr (255).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_dir.h"
#include "kestravo.h"

namespace {

using kestravo::bench::EntryName;

size_t BigEntries() {
    static const size_t entries = kestravo::bench::EnvSize("KESTRAVO_BENCH_ENTRIES", 100000);
    return entries;
}

// The directories by their number of entries, made on first use.
class Dirs {
public:
    ~Dirs() {
        if (!root_.empty()) kestravo::bench::RemoveTree(root_);
    }
    const std::string& Of(size_t entries) {
        auto it = paths_.find(entries);
        if (it != paths_.end()) return it->second;
        std::string path;
        const char* given = std::getenv("KESTRAVO_BENCH_DIR");
        if (entries == BigEntries() && given != nullptr && *given != '\0') {
            path = given;
        } else {
            if (root_.empty()) root_ = kestravo::bench::MakeTempDir("lookup");
            path = root_ + "/d" + std::to_string(entries);
            kestravo::bench::FillDirectory(path, entries);
        }
        return paths_[entries] = path;
    }

private:
    std::string root_;
    std::map<size_t, std::string> paths_;
};

Dirs& AllDirs() {
    static Dirs dirs;
    return dirs;
}

struct Name {
    uint8_t bytes[256];
    explicit Name(const std::string& text) {
        bytes[0] = static_cast<uint8_t>(text.size());
        text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
    }
};

size_t EntriesOf(const benchmark::State& state) {
    return state.range(0) < 0 ? BigEntries() : static_cast<size_t>(state.range(0));
}

bool TooLong(benchmark::State& state, const std::string& text) {
    if (text.size() <= 255) return false;
    state.SkipWithError("directory name too long for a ShortStr");
    return true;
}

void Probe(benchmark::State& state, const std::string& leaf, uint8_t expected) {
    const size_t entries = EntriesOf(state);
    const std::string text = AllDirs().Of(entries) + "/" + leaf;
    if (TooLong(state, text)) return;
    Name name(text);
    for (auto _ : state) {
        uint8_t code = FILEEXIST(name.bytes);
        if (code != expected) {
            state.SkipWithError(("FILEEXIST gave " + std::to_string(code)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["entries"] = static_cast<double>(entries);
}

std::string Upper(std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
}

void BM_FileExist_Missing(benchmark::State& s) { Probe(s, "QWERTYUI", RC_FILENOTFOUND); }
void BM_FileExist_ExactHit(benchmark::State& s) { Probe(s, EntryName(EntriesOf(s) / 2), RC_OK); }
void BM_FileExist_CaseVariant(benchmark::State& s) { Probe(s, Upper(EntryName(EntriesOf(s) / 2)), RC_OK); }

void BM_Stat_Missing(benchmark::State& state) {
    const std::string path = AllDirs().Of(EntriesOf(state)) + "/QWERTYUI";
    struct stat st;
    for (auto _ : state) {
        if (stat(path.c_str(), &st) == 0) {
            state.SkipWithError("the missing name exists");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Runs with the directory as the current one.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) {
        if (getcwd(saved_, sizeof saved_) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InDirectory() {
        if (chdir(saved_) != 0) std::abort();
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    char saved_[4096];
};

void BM_GetFreeFile(benchmark::State& state) {
    InDirectory here(AllDirs().Of(EntriesOf(state)));
    uint8_t result[256];
    for (auto _ : state) {
        GETFREEFILE(result);
        if (result[0] != 8) {
            state.SkipWithError("no free name");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void WriteSmall(const char* name, char fill) {
    std::string bytes(1024, fill);
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::abort();
    }
}

void BM_CompareFile(benchmark::State& state) {
    const std::string& dir = AllDirs().Of(EntriesOf(state));
    InDirectory here(dir);
    WriteSmall("CmpOne.txt", 'a');
    WriteSmall("CmpTwo.txt", 'b');
    const Name one(dir + "/CmpOne.txt");
    const Name two(dir + "/CmpTwo.txt");
    uint8_t result[256];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint8_t code = COMPAREFILE(one.bytes, two.bytes, result, 255);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (code != RC_OK) {
            state.SkipWithError(("COMPAREFILE gave " + std::to_string(code)).c_str());
            break;
        }
        std::string made(reinterpret_cast<const char*>(result + 1), result[0]);
        // The handed-back name is the full DOS name, "C:\...\NAME." with
        // the final dot of a name without extension.
        made = made.substr(made.find_last_of('\\') + 1);
        if (!made.empty() && made.back() == '.') made.pop_back();
        if (unlink(made.c_str()) != 0) std::abort();
    }
    unlink("CmpOne.txt");
    unlink("CmpTwo.txt");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// -1 stands for the big directory.
BENCHMARK(BM_FileExist_Missing)->Arg(100)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stat_Missing)->Arg(100)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExist_ExactHit)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExist_CaseVariant)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetFreeFile)->Arg(0)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareFile)->Arg(0)->Arg(-1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
