// SPDX-License-Identifier: MIT
// compare and show: run a comparison or open a result file, then report it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cmp_list.h"
#include "commands.h"
#include "failure.h"
#include "kestravo.hpp"
#include "messages.h"
#include "names.h"
#include "report.h"
#include "result_name.h"
#include "result_reader.h"

namespace kestravo::tool {

namespace {

namespace fs = std::filesystem;

OutputForm FormOf(const ParsedArgs& args) {
    const bool list = args.Has("list"), ranges = args.Has("ranges"), json = args.Has("json");
    const bool quiet = args.Has("quiet") || args.Has("silent");
    if (list + ranges + json > 1) throw UsageError("-l, --ranges and --json exclude each other");
    if (quiet && list + ranges + json > 0)
        throw UsageError("-s excludes -l, --ranges and --json");
    if (quiet) return OutputForm::Quiet;
    if (list) return OutputForm::List;
    if (ranges) return OutputForm::Ranges;
    if (json) return OutputForm::Json;
    return OutputForm::Summary;
}

// The listing's position field for a result file whose files' sizes are not
// known: as wide as the largest position, which is the last.
int WidthFromRecords(const ResultReader& reader) {
    const int32_t count = reader.Count();
    return count > 0 ? CmpPositionWidth(reader.Record(count - 1).Position) : 1;
}

void RemoveQuietly(const std::string& name) {
    std::error_code ignored;
    fs::remove(name, ignored);
}

// The sizes of both files as GETFILEINFO reads them; nothing when either
// cannot be read (COMPAREFILE then says why) or the output does not show them.
std::optional<std::pair<int32_t, int32_t>> Sizes(const Operand& file1, const Operand& file2,
                                                 OutputForm form) {
    if (form == OutputForm::Quiet) return std::nullopt;
    FILEINFO info1{}, info2{};
    store(info1.Name, file1.library);
    store(info2.Name, file2.library);
    if (GETFILEINFO(&info1) != RC_OK || GETFILEINFO(&info2) != RC_OK) return std::nullopt;
    // Copies first: FILEINFO is packed, and a reference to the unaligned
    // field would be bound otherwise.
    const int32_t size1 = info1.Size, size2 = info2.Size;
    return std::pair(size1, size2);
}

int Compare(const ParsedArgs& args, OutputForm form) {
    const bool keep = args.Has("keep");
    const std::string& file1 = args.operands[0];
    const std::string& file2 = args.operands[1];
    const Operand operand1 = NameOperand(file1), operand2 = NameOperand(file2);
    const short_str name1(operand1.library), name2(operand2.library);
    std::error_code cwdError;
    const fs::path here = fs::current_path(cwdError);
    CallNames names = NamesOf(operand1, operand2);
    names.directory = cwdError ? std::string(".") : here.string();

    const std::optional<std::pair<int32_t, int32_t>> before = Sizes(operand1, operand2, form);
    uint8_t dosName[256] = {};
    const uint8_t code = COMPAREFILE(name1.data(), name2.data(), dosName, short_str_capacity);
    if (code == RC_SAMECOMPARE) {
        // Both names are one file, which cmp calls equal; there is no result
        // file to show.
        if (form == OutputForm::Summary)
            std::printf("%s and %s: %s\n", file1.c_str(), file2.c_str(),
                        DescribeCode(code).c_str());
        else if (form == OutputForm::Json)
            std::printf("{\n  \"same_file\": true,\n  \"count\": 0,\n  \"records\": []\n}\n");
        return kExitSame;
    }
    // A comparison that fails removes the result file it had begun.
    if (code != RC_OK) ThrowFailed(Call::CompareFile, names, code);

    Summary summary;
    summary.dosName = to_string(dosName);
    const std::optional<std::string> local = ResultFileLocalName(*summary.dosName);
    if (!local) throw Failure("unexpected result file name '" + *summary.dosName + "'");
    summary.resultFile = (here / *local).string();
    summary.kept = keep;
    summary.name1 = file1;
    summary.name2 = file2;
    // The sizes count only when they were the same before and after the
    // comparison: a file that another program changed meanwhile would give
    // a listing width and an EOF note that do not match the records.
    const std::optional<std::pair<int32_t, int32_t>> after = Sizes(operand1, operand2, form);
    if (before && after && *before == *after) {
        summary.size1 = before->first;
        summary.size2 = before->second;
    } else if (before && after) {
        Warn(Quote(file1) + " or " + Quote(file2) + " changed while they were compared");
    }

    // Without --keep the result file is removed as soon as it is open: the
    // open handle still reads it, and nothing is left behind if the output
    // ends early (a closed pipe) or fails.
    const std::optional<uint64_t> length = HostFileLength(*local);
    std::optional<ResultReader> reader;
    try {
        reader.emplace(Operand{*local, *local});
    } catch (...) {
        if (!keep) RemoveQuietly(*local);
        throw;
    }
    if (!keep) RemoveQuietly(*local);
    reader->Validate(length);
    summary.flags = reader->Flags();
    summary.count = reader->Count();

    int width = 1;
    if (form == OutputForm::List)
        width = summary.size1 ? CmpPositionWidth(std::min(*summary.size1, *summary.size2))
                              : WidthFromRecords(*reader);
    WriteReport(form, summary, *reader, width);
    reader->Close();

    if (form != OutputForm::Summary && form != OutputForm::Json && form != OutputForm::Quiet &&
        keep)
        Warn("kept result file " + Quote(summary.resultFile));
    if (form == OutputForm::List && summary.size1 && *summary.size1 != *summary.size2) {
        // cmp adds this note when one file ends before the other.
        const bool firstShorter = *summary.size1 < *summary.size2;
        const std::string note = CmpEofNote(firstShorter ? file1 : file2,
                                            firstShorter ? *summary.size1 : *summary.size2);
        Warn(note);
    }
    return ExitStatusOf(summary);
}

}  // namespace

int RunCompare(const ParsedArgs& args) {
    const OutputForm form = FormOf(args);
    if (form != OutputForm::Quiet) return Compare(args, form);
    // -s: the exit status alone, as cmp -s gives it, without a word on
    // trouble either.
    try {
        return Compare(args, form);
    } catch (const std::exception&) {
        return kExitTrouble;
    }
}

int RunShow(const ParsedArgs& args) {
    const OutputForm form = FormOf(args);
    const std::string& name = args.operands[0];
    const Operand operand = NameOperand(name);
    ResultReader reader(operand);
    // A host path is measured where the host finds it; for a DOS name the
    // reader probes the open file.
    reader.Validate(IsDosName(name) ? std::nullopt : HostFileLength(name));
    Summary summary;
    summary.resultFile = name;
    summary.flags = reader.Flags();
    summary.count = reader.Count();
    const int width = form == OutputForm::List ? WidthFromRecords(reader) : 1;
    WriteReport(form, summary, reader, width);
    reader.Close();
    return ExitStatusOf(summary);
}

}  // namespace kestravo::tool
