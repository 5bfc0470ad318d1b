// SPDX-License-Identifier: MIT
// The compare result reader on any file contents.
//
// Input: a 32-bit record index to ask for besides the usual ones, then the
// bytes of the file.
//
// Checked on every input, against the file's own bytes:
// - OPENCOMPAREFILE gives 0 exactly when the file holds at least 12 bytes
//   starting with the signature, else RC_BADSIGNATURE with the file closed;
// - CHECKCOMPAREATTR gives 1 and the flag bits when the three flag bytes are
//   there, else 0 with the caller's word unchanged;
// - GETCOMPAREERRNUM gives the count at offset 15, or the bytes that are
//   there as its low-order bytes;
// - GETCOMPAREERRREC gives 0 and the record where all 6 bytes are there,
//   else RC_DISKREAD with only the bytes that are there copied (a negative
//   index copies none); nothing is written past the caller's 6 bytes;
// - no pending I/O result outlives a call, the file is never written, and
//   CLOSECOMPAREFILE gives its handle back.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/library_state.h"
#include "fuzz_common.h"
#include "kestravo.h"

namespace {

using kestravo::fuzz::Fail;

// The file's host path, and its DOS name on drive C (rooted at "/").
std::string g_file;
std::string g_dosName;
constexpr uint8_t kSignature[12] = {'C', 'o', 'm', 'p', 'f', 'i', 'l', 'e', 'v', '1', '.', '0'};

int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

void WriteWhole(const uint8_t* data, size_t size) {
    int fd = open(g_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("cannot write the input file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Fail("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::vector<uint8_t> ReadWhole() {
    std::vector<uint8_t> bytes;
    int fd = open(g_file.c_str(), O_RDONLY);
    if (fd < 0) Fail("the input file is gone");
    uint8_t buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    return bytes;
}

void NothingPending(const char* what) {
    if (kestravo::State().PendingIoResult != 0) Fail(what);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void CheckRecord(const FILEINFO& info, const std::vector<uint8_t>& file, int64_t index) {
    if (index < INT32_MIN || index > INT32_MAX) return;
    // Exactly six bytes, so that the sanitizer sees a write past them.
    auto* rec = static_cast<uint8_t*>(std::malloc(6));
    static constexpr uint8_t kBefore[6] = {0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99};
    std::memcpy(rec, kBefore, 6);
    uint8_t code = GETCOMPAREERRREC(&info, static_cast<int32_t>(index), rec);
    NothingPending("GETCOMPAREERRREC left a pending I/O result");

    uint8_t want[6];
    std::memcpy(want, kBefore, 6);
    uint8_t wantCode = RC_DISKREAD;
    if (index >= 0) {
        uint64_t offset = 19 + 6 * static_cast<uint64_t>(index);
        size_t there = offset < file.size() ? file.size() - offset : 0;
        if (there > 6) there = 6;
        std::memcpy(want, file.data() + (there ? offset : 0), there);
        if (there == 6) wantCode = RC_OK;
    }
    if (code != wantCode) Fail("GETCOMPAREERRREC gave the wrong code");
    if (std::memcmp(rec, want, 6) != 0) Fail("GETCOMPAREERRREC gave the wrong bytes");
    std::free(rec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = kestravo::fuzz::MakeWorkDir("reader") + "/RESULT.CMP";
    g_dosName = "C:" + g_file;
    if (g_dosName.size() > 79) Fail("TMPDIR is too deep for a name the library binds");
    kestravo::fuzz::TrapFatalErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestravo::fuzz::Input in(data, size);
    auto extraIndex = static_cast<int32_t>(in.Word() | static_cast<uint32_t>(in.Word()) << 16);
    WriteWhole(in.Rest(), in.RestSize());
    const std::vector<uint8_t> file(in.Rest(), in.Rest() + in.RestSize());
    const int descriptors = OpenDescriptors();

    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    info.Name[0] = static_cast<uint8_t>(g_dosName.size());
    std::memcpy(info.Name + 1, g_dosName.data(), g_dosName.size());

    const bool valid = file.size() >= 12 && std::memcmp(file.data(), kSignature, 12) == 0;
    uint8_t opened = OPENCOMPAREFILE(&info);
    NothingPending("OPENCOMPAREFILE left a pending I/O result");
    if (opened != (valid ? RC_OK : RC_BADSIGNATURE)) Fail("OPENCOMPAREFILE gave the wrong code");
    if (!valid) {
        if (OpenDescriptors() != descriptors) Fail("a rejected file was left open");
        return 0;
    }

    uint16_t flags = 0xBEEF;
    uint8_t read = CHECKCOMPAREATTR(&info, &flags);
    NothingPending("CHECKCOMPAREATTR left a pending I/O result");
    if (file.size() >= 15) {
        uint16_t want = (file[12] == 0 ? CMPATTR_SIZE : 0) | (file[13] == 0 ? CMPATTR_ATTR : 0) |
                        (file[14] == 0 ? CMPATTR_TIME : 0);
        if (read != 1 || flags != want) Fail("CHECKCOMPAREATTR gave the wrong flags");
    } else if (read != 0 || flags != 0xBEEF) {
        Fail("CHECKCOMPAREATTR on a short header");
    }

    int32_t count = GETCOMPAREERRNUM(&info);
    NothingPending("GETCOMPAREERRNUM left a pending I/O result");
    uint8_t countBytes[4] = {};
    for (size_t i = 15; i < 19 && i < file.size(); ++i) countBytes[i - 15] = file[i];
    if (count != static_cast<int32_t>(Le32(countBytes))) Fail("GETCOMPAREERRNUM gave the wrong count");

    // The records around both ends, the one the input asks for, and the ones
    // that the count claims.
    const int64_t records = file.size() >= 19 ? static_cast<int64_t>((file.size() - 19) / 6) : 0;
    for (int64_t index : {int64_t{0}, int64_t{1}, records - 1, records, records + 1, int64_t{-1},
                          int64_t{count}, int64_t{count} - 1, int64_t{extraIndex}, int64_t{INT32_MAX},
                          int64_t{INT32_MIN}, int64_t{715827880}}) {
        CheckRecord(info, file, index);
    }

    CLOSECOMPAREFILE(&info);
    NothingPending("CLOSECOMPAREFILE left a pending I/O result");
    if (OpenDescriptors() != descriptors) Fail("CLOSECOMPAREFILE left the file open");
    if (ReadWhole() != file) Fail("the reader changed the file");
    return 0;
}
