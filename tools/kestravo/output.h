// SPDX-License-Identifier: MIT
// Standard output in large pieces, for the listings that print a line per
// record: the text is formatted straight into one buffer and handed to
// stdio a few hundred kilobytes at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestravo::tool {

class OutBuffer {
public:
    OutBuffer();
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    // A place for at most n more bytes (n at most kMaxPiece); Commit(end)
    // then keeps what was written up to end.
    char* Room(size_t n) {
        if (capacity_ - used_ < n) Flush();
        return buffer_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
    void Put(std::string_view text);

    // Writes everything out; throws Failure when standard output refuses it
    // (a full disk), so that a listing stops at once.
    void Flush();

    static constexpr size_t kMaxPiece = 4096;

private:
    std::vector<char> buffer_;
    size_t capacity_;
    size_t used_ = 0;
};

}  // namespace kestravo::tool
