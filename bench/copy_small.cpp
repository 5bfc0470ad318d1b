// SPDX-License-Identifier: MIT
// Copies SRC/Small00000.txt .. SRC/Small<N-1>.txt into DST one by one with
// COPYFILE through the C interface, in one process: the library's side of
// the small-file row of scripts/bench.sh. Exits 1 on the first result that is
// not RC_OK.
//   kestravo_bench_copy_small SRC DST N
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_dir.h"
#include "kestravo.h"

namespace {

struct Name {
    uint8_t bytes[256];
    explicit Name(const std::string& text) {
        bytes[0] = static_cast<uint8_t>(text.size());
        text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestravo_bench_copy_small SRC DST N\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string destination = argv[2];
    const size_t count = std::strtoull(argv[3], nullptr, 10);
    for (size_t i = 0; i < count; ++i) {
        const std::string leaf = kestravo::bench::SmallName(i);
        const Name from(source + "/" + leaf);
        const Name to(destination + "/" + leaf);
        uint8_t code = COPYFILE(from.bytes, to.bytes);
        if (code != RC_OK) {
            std::fprintf(stderr, "kestravo_bench_copy_small: COPYFILE %s gave %u\n", leaf.c_str(), code);
            return 1;
        }
    }
    return 0;
}
