// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdio>

#include "cmp_list.h"
#include "json.h"
#include "ranges.h"

namespace kestravo::tool {

namespace {

void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// "same" or "different" for one flag bit, "unknown" without flags.
const char* Word(const std::optional<uint16_t>& flags, uint16_t bit) {
    if (!flags) return "unknown";
    return (*flags & bit) ? "same" : "different";
}

std::string JsonWord(const std::optional<uint16_t>& flags, uint16_t bit) {
    return flags ? JsonString(Word(flags, bit)) : "null";
}

void WriteSummary(const Summary& s) {
    std::string text = "result file: " + s.resultFile;
    if (s.kept) text += *s.kept ? " (kept)" : " (removed)";
    text += "\nsize:        ";
    text += Word(s.flags, compare_result::size_equal);
    if (s.size1 && s.size2)
        text += " (" + std::to_string(*s.size1) + " and " + std::to_string(*s.size2) + " bytes)";
    text += "\nattributes:  ";
    text += Word(s.flags, compare_result::attr_equal);
    text += "\ntime stamp:  ";
    text += Word(s.flags, compare_result::time_equal);
    text += "\ndifferences: " + std::to_string(s.count) + (s.count == 1 ? " byte\n" : " bytes\n");
    Put(text);
}

void WriteJson(const Summary& s, const compare_result& reader) {
    std::string head = "{\n  \"result_file\": " + JsonString(s.resultFile) + ",\n";
    if (s.dosName) head += "  \"dos_name\": " + JsonString(*s.dosName) + ",\n";
    if (s.kept) head += std::string("  \"kept\": ") + (*s.kept ? "true" : "false") + ",\n";
    if (s.name1 && s.name2) {
        head += "  \"file1\": " + JsonString(*s.name1) + ",\n";
        head += "  \"file2\": " + JsonString(*s.name2) + ",\n";
    }
    if (s.size1 && s.size2) {
        head += "  \"size1\": " + std::to_string(*s.size1) + ",\n";
        head += "  \"size2\": " + std::to_string(*s.size2) + ",\n";
    }
    head += "  \"flags\": " + (s.flags ? std::to_string(*s.flags) : std::string("null")) + ",\n";
    head += "  \"size\": " + JsonWord(s.flags, compare_result::size_equal) + ",\n";
    head += "  \"attributes\": " + JsonWord(s.flags, compare_result::attr_equal) + ",\n";
    head += "  \"time_stamp\": " + JsonWord(s.flags, compare_result::time_equal) + ",\n";
    head += "  \"count\": " + std::to_string(s.count) + ",\n";
    head += "  \"records\": [";
    Put(head);
    bool first = true;
    for (const DIFFREC& rec : reader) {
        Put(std::string(first ? "\n" : ",\n") + "    {\"position\": " +
            std::to_string(rec.Position) + ", \"byte1\": " + std::to_string(rec.Byte1) +
            ", \"byte2\": " + std::to_string(rec.Byte2) + "}");
        first = false;
    }
    Put(first ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

int ExitStatusOf(const Summary& summary) {
    if (!summary.flags) return 2;
    return (*summary.flags & compare_result::size_equal) && summary.count == 0 ? 0 : 1;
}

void WriteReport(OutputForm form, const Summary& summary, const compare_result& reader,
                 int listWidth) {
    switch (form) {
        case OutputForm::Summary:
            WriteSummary(summary);
            return;
        case OutputForm::List:
            for (const DIFFREC& rec : reader) Put(CmpLine(listWidth, rec));
            return;
        case OutputForm::Ranges: {
            RangeCollector ranges([](const std::string& line) { Put(line + "\n"); });
            for (const DIFFREC& rec : reader) ranges.Add(rec.Position);
            ranges.Finish();
            return;
        }
        case OutputForm::Json:
            WriteJson(summary, reader);
            return;
    }
}

}  // namespace kestravo::tool
