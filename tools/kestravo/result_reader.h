// SPDX-License-Identifier: MIT
// The tool's reader of a compare result file: OPENCOMPAREFILE and the
// reader operations, a check that the file holds exactly what its header
// announces, and the records in large batches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kestravo.h"
#include "names.h"

namespace kestravo::tool {

class ResultReader {
public:
    // Opens the result file that name reaches; throws Failure when it
    // cannot be opened or is no compare result file.
    explicit ResultReader(const Operand& name);
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;
    ~ResultReader();

    // The CMPATTR_ bits; nothing when the header ends before the flags.
    std::optional<uint16_t> Flags() const { return flags_; }
    // The number of records the header announces.
    int32_t Count() const { return count_; }

    // Throws Failure unless the file is exactly the 19-byte header and
    // Count() records: "incomplete result file: ..." for a file that ends
    // early (a comparison that stopped, a copy cut short, a forged count),
    // "damaged result file: ..." for a negative count or bytes after the
    // last record. hostLength is the file's length when the tool could
    // learn it from the host; the records are probed through the library
    // either way.
    void Validate(std::optional<uint64_t> hostLength) const;

    // Record number index (from 0); throws Failure when it cannot be read.
    DIFFREC Record(int32_t index) const;

    // Hands all Count() records to sink in order, in batches; throws Failure
    // when a batch cannot be read.
    void ForEachBatch(const std::function<void(std::span<const DIFFREC>)>& sink) const;

    // Closes the file; throws Failure when the close fails.
    void Close();

private:
    Operand name_;
    FILEINFO info_{};
    bool open_ = false;
    std::optional<uint16_t> flags_;
    int32_t count_ = 0;
};

// The compare result file's length on the host, when name is a host path of
// a regular file.
std::optional<uint64_t> HostFileLength(const std::string& name);

}  // namespace kestravo::tool
