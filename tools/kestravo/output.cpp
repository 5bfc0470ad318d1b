// SPDX-License-Identifier: MIT
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure.h"

namespace kestravo::tool {

namespace {
// Gathers output in one buffer that Flush hands to stdio. Put cuts text into pieces of at most
// kMaxPiece, far below this capacity, so Room has space for a piece once it has flushed.
constexpr size_t kCapacity = size_t{256} << 10;
}  // namespace

OutBuffer::OutBuffer() : buffer_(kCapacity), capacity_(kCapacity) {}

void OutBuffer::Put(std::string_view text) {
    while (!text.empty()) {
        const size_t n = std::min(text.size(), kMaxPiece);
        char* at = Room(n);
        std::memcpy(at, text.data(), n);
        Commit(at + n);
        text.remove_prefix(n);
    }
}

void OutBuffer::Flush() {
    const size_t n = used_;
    // Emptied before writing, so that text whose write failed is not sent again by a later Flush.
    used_ = 0;
    if (n == 0) return;
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, n, stdout) != n || std::fflush(stdout) != 0) {
        const int error = errno;
        throw Failure(std::string("cannot write standard output: ") +
                      (error != 0 ? std::strerror(error) : "write error"));
    }
}

}  // namespace kestravo::tool
