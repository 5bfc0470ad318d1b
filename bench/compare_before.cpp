// SPDX-License-Identifier: MIT
// The reference of scripts/bench.sh row 12c: the comparison of two files into
// a result file, made with the mechanics COMPAREFILE had before its reads
// grew to 256 KiB and its record blocks to 384 KiB: both files read in
// chunks of 4096 bytes, one read(2) each, and the difference records (6
// bytes each) gathered into blocks of 2730 records (16,380 bytes), one
// write(2) each; then the count is written into the header.
//
//   kestravo_bench_compare_before FILE1 FILE2 RESULT
//
// RESULT gets the layout of a compare result file: the signature, the size
// flag, the attribute and time flags (written as 0: this program reads no
// attributes), the count and the records, so that from its count on it is
// byte for byte the file COMPAREFILE makes of the same two files (the
// benchmark checks that). Exit status 0 when the files are the same, 1 when
// they differ, 2 on an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kRecordSize = 6;
constexpr size_t kBlockRecords = 2730;
constexpr char kSignature[] = "Compfilev1.0";

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void PutLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

int Fail(const char* what) {
    std::fprintf(stderr, "kestravo_bench_compare_before: %s: %s\n", what, std::strerror(errno));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestravo_bench_compare_before FILE1 FILE2 RESULT\n");
        return 2;
    }
    const int in1 = open(argv[1], O_RDONLY | O_CLOEXEC);
    const int in2 = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (in1 < 0 || in2 < 0) return Fail("open");
    struct stat st1, st2;
    if (fstat(in1, &st1) != 0 || fstat(in2, &st2) != 0) return Fail("fstat");
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return Fail("create");

    uint8_t header[19] = {};
    std::memcpy(header, kSignature, 12);
    header[12] = st1.st_size == st2.st_size ? 0 : 1;
    if (!WriteAll(out, header, sizeof header)) return Fail("write");

    static uint8_t buffer1[kChunk], buffer2[kChunk];
    static uint8_t block[kBlockRecords * kRecordSize];
    size_t used = 0;
    uint32_t count = 0;
    uint32_t compared = 0;
    for (;;) {
        const ssize_t got = read(in1, buffer1, kChunk);
        if (got < 0) return Fail("read");
        if (got == 0) break;
        ssize_t got2 = 0;
        while (got2 < got) {
            const ssize_t n = read(in2, buffer2 + got2, static_cast<size_t>(got - got2));
            if (n < 0) return Fail("read");
            if (n == 0) break;
            got2 += n;
        }
        if (got2 < got) {
            std::fprintf(stderr, "kestravo_bench_compare_before: the second file is shorter\n");
            return 2;
        }
        if (std::memcmp(buffer1, buffer2, static_cast<size_t>(got)) != 0) {
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer1[i] == buffer2[i]) continue;
                if (used == sizeof block) {
                    if (!WriteAll(out, block, used)) return Fail("write");
                    used = 0;
                }
                PutLe32(block + used, compared + static_cast<uint32_t>(i) + 1);
                block[used + 4] = buffer1[i];
                block[used + 5] = buffer2[i];
                used += kRecordSize;
                ++count;
            }
        }
        compared += static_cast<uint32_t>(got);
    }
    if (used > 0 && !WriteAll(out, block, used)) return Fail("write");
    uint8_t field[4];
    PutLe32(field, count);
    if (pwrite(out, field, sizeof field, 15) != sizeof field) return Fail("write");
    if (close(out) != 0) return Fail("close");
    return count == 0 ? 0 : 1;
}
