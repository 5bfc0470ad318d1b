// SPDX-License-Identifier: MIT
// compare and show: run a comparison or open a result file, then report it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cmp_list.h"
#include "commands.h"
#include "kestravo.hpp"
#include "report.h"
#include "result_name.h"

namespace kestravo::tool {

namespace {

OutputForm FormOf(const ParsedArgs& args) {
    const bool list = args.Has("list"), ranges = args.Has("ranges"), json = args.Has("json");
    if (list + ranges + json > 1) throw UsageError("-l, --ranges and --json exclude each other");
    if (list) return OutputForm::List;
    if (ranges) return OutputForm::Ranges;
    if (json) return OutputForm::Json;
    return OutputForm::Summary;
}

// The listing's position field for a result file whose files' sizes are not
// known: as wide as the largest position, which is the last.
int WidthFromRecords(const compare_result& reader) {
    const int32_t count = reader.count();
    return count > 0 ? CmpPositionWidth(reader.record(count - 1).Position) : 1;
}

void RemoveQuietly(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
}

}  // namespace

int RunCompare(const ParsedArgs& args) {
    const OutputForm form = FormOf(args);
    const bool keep = args.Has("keep");
    const std::string& file1 = args.operands[0];
    const std::string& file2 = args.operands[1];
    const short_str name1(file1), name2(file2);

    uint8_t dosName[256] = {};
    const auto code = static_cast<result>(
        COMPAREFILE(name1.data(), name2.data(), dosName, short_str_capacity));
    if (code == result::same_compare) {
        // Both names are one file, which cmp calls equal; there is no result
        // file to show.
        if (form == OutputForm::Summary)
            std::printf("%s and %s: %s\n", file1.c_str(), file2.c_str(),
                        describe(code).c_str());
        else if (form == OutputForm::Json)
            std::printf("{\n  \"same_file\": true,\n  \"count\": 0,\n  \"records\": []\n}\n");
        return kExitSame;
    }
    if (code != result::ok) throw error(code, "cannot compare " + file1 + " and " + file2);

    Summary summary;
    summary.dosName = to_string(dosName);
    const std::optional<std::string> local = ResultFileLocalName(*summary.dosName);
    if (!local) throw std::runtime_error("unexpected result file name " + *summary.dosName);
    summary.resultFile = (std::filesystem::current_path() / *local).string();
    summary.kept = keep;
    summary.name1 = file1;
    summary.name2 = file2;
    FILEINFO info1{}, info2{};
    store(info1.Name, file1);
    store(info2.Name, file2);
    if (GETFILEINFO(&info1) == RC_OK && GETFILEINFO(&info2) == RC_OK) {
        // Copies first: FILEINFO is packed, and optional's assignment would
        // bind a reference to the unaligned field.
        const int32_t size1 = info1.Size, size2 = info2.Size;
        summary.size1 = size1;
        summary.size2 = size2;
    }

    // Without --keep the result file is removed as soon as it is open: the
    // open handle still reads it, and nothing is left behind if the output
    // ends early (a closed pipe).
    std::optional<compare_result> reader;
    try {
        reader.emplace(*local);
    } catch (...) {
        if (!keep) RemoveQuietly(*local);
        throw;
    }
    if (!keep) RemoveQuietly(*local);
    summary.flags = reader->flags();
    summary.count = reader->count();

    int width = 1;
    if (form == OutputForm::List)
        width = summary.size1 ? CmpPositionWidth(std::min(*summary.size1, *summary.size2))
                              : WidthFromRecords(*reader);
    WriteReport(form, summary, *reader, width);

    if (form != OutputForm::Summary && form != OutputForm::Json && keep)
        std::fprintf(stderr, "kestravo: kept result file %s\n", summary.resultFile.c_str());
    if (form == OutputForm::List && summary.size1 && *summary.size1 != *summary.size2) {
        // cmp adds this note when one file ends before the other.
        const bool firstShorter = *summary.size1 < *summary.size2;
        const std::string note = CmpEofNote(firstShorter ? file1 : file2,
                                            firstShorter ? *summary.size1 : *summary.size2);
        std::fflush(stdout);
        std::fprintf(stderr, "kestravo: %s\n", note.c_str());
    }
    return ExitStatusOf(summary);
}

int RunShow(const ParsedArgs& args) {
    const OutputForm form = FormOf(args);
    const compare_result reader(args.operands[0]);
    Summary summary;
    summary.resultFile = args.operands[0];
    summary.flags = reader.flags();
    summary.count = reader.count();
    const int width = form == OutputForm::List ? WidthFromRecords(reader) : 1;
    WriteReport(form, summary, reader, width);
    return ExitStatusOf(summary);
}

}  // namespace kestravo::tool
