// SPDX-License-Identifier: MIT
// What `compare` and `show` print about a compare result file, in the four
// output forms: a summary in words, the `cmp -l` listing, runs of differing
// positions, or one JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "result_reader.h"

namespace kestravo::tool {

enum class OutputForm { Summary, List, Ranges, Json, Quiet };

struct Summary {
    std::string resultFile;              // host path of the result file
    std::optional<std::string> dosName;  // the name COMPAREFILE handed back
    std::optional<bool> kept;            // compare only: kept or removed
    std::optional<uint16_t> flags;       // CMPATTR_ bits; nothing when unreadable
    int32_t count = 0;
    // compare only: the compared files' names and sizes.
    std::optional<std::string> name1, name2;
    std::optional<int32_t> size1, size2;
    bool sameFile = false;     // compare: both names are one file, no result file
    bool summaryOnly = false;  // --json --summary: the document without its records
};

// Exit status as cmp gives it: 0 same size and contents, 1 different, 2 when
// the flags could not be read.
int ExitStatusOf(const Summary& summary);

// Writes the report to standard output; the listing's position field is
// listWidth wide. The records are read in batches and the text goes out in
// large pieces; without a reader (two names of one file) there are none.
// Throws Failure when a record cannot be read or the output cannot be
// written.
void WriteReport(OutputForm form, const Summary& summary, const ResultReader* reader,
                 int listWidth);

}  // namespace kestravo::tool
