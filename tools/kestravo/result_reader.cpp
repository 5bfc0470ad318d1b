// SPDX-License-Identifier: MIT
#include "result_reader.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"
#include "kestravo.hpp"
#include "kestravo_ext.h"
#include "messages.h"

namespace kestravo::tool {

namespace {

namespace layout = kestravo::result_file;

// Records per bulk read: 384 KiB, large enough that the calls cost nothing
// next to the formatting, small enough to stay in the cache.
constexpr int32_t kBatch = 65536;

std::string Records(int64_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// Up to count records from first into out, in one pass; *got how many.
uint8_t ReadRecords(const FILEINFO& info, int32_t first, int32_t count, DIFFREC* out,
                    int32_t* got) {
    return kestravo_read_records(&info, first, count, out, got);
}

}  // namespace

ResultReader::ResultReader(const Operand& name) : name_(name) {
    const CallNames names = NamesOf(name);
    store(info_.Name, name.library);
    const uint8_t code = OPENCOMPAREFILE(&info_);
    // A wrong signature with no fatal error pending gets a short message with the name as the user
    // gave it; all other failures go through ThrowFailed.
    if (code == RC_BADSIGNATURE && !LastFatal())
        throw Failure(Quote(name.given) + ": " + DescribeCode(code));
    if (code != RC_OK) ThrowFailed(Call::ReadCompare, names, code);
    open_ = true;
    uint16_t bits = 0;
    // A zero return is not treated as a failure by itself: flags_ stays empty, which Validate
    // passes on to judge. Only a fatal error stops the opening here.
    if (CHECKCOMPAREATTR(&info_, &bits) != 0) flags_ = bits;
    ThrowIfFatal(Call::ReadCompare, names);
    count_ = GETCOMPAREERRNUM(&info_);
    ThrowIfFatal(Call::ReadCompare, names);
}

ResultReader::~ResultReader() {
    // The result of this close is not looked at, since a destructor must not throw. Call Close()
    // first where a failed close has to be reported.
    if (open_) CLOSECOMPAREFILE(&info_);
}

void ResultReader::Close() {
    if (!open_) return;
    // Cleared before the call, so that if ThrowIfFatal throws, the destructor does not close the
    // file a second time.
    open_ = false;
    CLOSECOMPAREFILE(&info_);
    ThrowIfFatal(Call::CloseCompare, NamesOf(name_));
}

void ResultReader::Validate(std::optional<uint64_t> hostLength) const {
    const std::string what = Quote(name_.given) + ": ";
    const std::string incomplete = what + "incomplete result file: ";
    const std::string damaged = what + "damaged result file: ";
    const layout::fit verdict = layout::judge(hostLength, flags_.has_value(), count_);
    switch (verdict) {
        case layout::fit::whole:
            break;
        case layout::fit::header_cut:
            throw Failure(incomplete + std::to_string(*hostLength) + " bytes, less than the " +
                          std::to_string(layout::header_size) + "-byte header");
        case layout::fit::no_flags:
            throw Failure(incomplete + "the header ends before its three flags");
        case layout::fit::negative_count:
            throw Failure(damaged + "its header announces " + std::to_string(count_) + " records");
        case layout::fit::records_cut:
        case layout::fit::extra_bytes: {
            // The expected length is worked out from the announced count: with the 19-byte header
            // and 6-byte records, 3 records make 37 bytes.
            const uint64_t expected = layout::length_of(count_);
            throw Failure((layout::incomplete(verdict) ? incomplete : damaged) + std::to_string(*hostLength) +
                          " bytes where its header's " + Records(count_) +
                          (count_ == 1 ? " makes " : " make ") + std::to_string(expected));
        }
    }

    // The same through the open file itself: the last announced record is
    // there, and nothing comes after it.
    if (count_ > 0) {
        DIFFREC last{};
        int32_t got = 0;
        // Probing the last record is enough to show that the file reaches that far, without
        // reading all those before it. A successful code with no record delivered also counts as
        // cut short.
        if (ReadRecords(info_, count_ - 1, 1, &last, &got) != RC_OK || got != 1)
            throw Failure(incomplete + "its header announces " + Records(count_) +
                          ", the file ends before the last");
    }
    // A read past the last record fills the buffer's first places with the
    // bytes that are there; two different fillings tell them from the rest.
    uint8_t zeros[layout::record_size], ones[layout::record_size];
    std::memset(zeros, 0x00, sizeof zeros);
    std::memset(ones, 0xFF, sizeof ones);
    // Records are numbered from 0, so index count_ is the first place after the announced ones.
    // Only this call's code is kept; the second read serves just to fill the other buffer.
    const uint8_t code = GETCOMPAREERRREC(&info_, count_, zeros);
    (void)GETCOMPAREERRREC(&info_, count_, ones);
    int extra = 0;
    // An untouched place still holds 0x00 in one buffer and 0xFF in the other. A byte from the
    // file is the same in both, so it must differ from at least one filling: a stray 0x00 is
    // caught by ones, a stray 0xFF by zeros.
    for (uint64_t i = 0; i < layout::record_size; ++i)
        if (zeros[i] != 0x00 || ones[i] != 0xFF) ++extra;
    // This test comes before the one for stray bytes because a whole extra record fills the
    // buffers too and would otherwise be reported as loose bytes.
    if (code == RC_OK)
        throw Failure(damaged + "more records than the " + Records(count_) +
                      " its header announces");
    if (extra > 0)
        throw Failure(damaged + std::to_string(extra) + " stray bytes after its " +
                      Records(count_));
}

DIFFREC ResultReader::Record(int32_t index) const {
    DIFFREC rec{};
    int32_t got = 0;
    const uint8_t code = ReadRecords(info_, index, 1, &rec, &got);
    // A short read can come with RC_OK; it is then described as RC_DISKREAD, so that the message
    // does not report success as the cause.
    if (code != RC_OK || got != 1) {
        if (LastFatal()) ThrowFailed(Call::ReadCompare, NamesOf(name_), code);
        throw Failure("cannot read " + Quote(name_.given) + ": record " + std::to_string(index) + ": " +
                      DescribeCode(code != RC_OK ? code : RC_DISKREAD));
    }
    return rec;
}

void ResultReader::ForEachBatch(
    const std::function<void(std::span<const DIFFREC>)>& sink) const {
    // A negative count must not reach the cast to size_t below, where it would become a huge size.
    // The sink is not called at all for an empty file.
    if (count_ <= 0) return;
    std::vector<DIFFREC> batch(static_cast<size_t>(std::min(count_, kBatch)));
    for (int32_t first = 0; first < count_;) {
        // 150000 records are read as 65536, 65536 and 18928.
        const int32_t want = std::min(kBatch, count_ - first);
        int32_t got = 0;
        const uint8_t code = ReadRecords(info_, first, want, batch.data(), &got);
        // Anything short of a full batch is an error, and none of that batch reaches the sink.
        // first + got names the first record not read: 10 records delivered from 65536 on give
        // record 65546.
        if (code != RC_OK || got != want) {
            if (LastFatal()) ThrowFailed(Call::ReadCompare, NamesOf(name_), code);
            throw Failure("cannot read " + Quote(name_.given) + ": record " +
                          std::to_string(first + got) + ": " +
                          DescribeCode(code != RC_OK ? code : RC_DISKREAD));
        }
        // The span points into the one buffer that the next read overwrites, so the sink must copy
        // whatever it wants to keep.
        sink(std::span<const DIFFREC>(batch.data(), static_cast<size_t>(got)));
        first += got;
    }
}

std::optional<uint64_t> HostFileLength(const std::string& name) {
    std::error_code error;
    // The error_code overloads do not throw for file system errors, so a missing file, a directory
    // or a failed query all come back as no length.
    if (!std::filesystem::is_regular_file(name, error)) return std::nullopt;
    const uintmax_t length = std::filesystem::file_size(name, error);
    if (error) return std::nullopt;
    return static_cast<uint64_t>(length);
}

}  // namespace kestravo::tool
