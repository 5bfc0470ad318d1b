// SPDX-License-Identifier: MIT
#include "report.h"

#include <charconv>
#include <cstring>

#include "cmp_list.h"
#include "json.h"
#include "kestravo.h"
#include "output.h"
#include "ranges.h"

namespace kestravo::tool {

namespace {

// "same" or "different" for one flag bit, "unknown" without flags.
const char* Word(const std::optional<uint16_t>& flags, uint16_t bit) {
    if (!flags) return "unknown";
    return (*flags & bit) ? "same" : "different";
}

// The result is ready JSON, a quoted word or a bare null, so it goes in through AddJson, not Add.
// Missing flags become null here where the text summary says unknown.
std::string JsonWord(const std::optional<uint16_t>& flags, uint16_t bit) {
    return flags ? JsonString(Word(flags, bit)) : "null";
}

void WriteSummary(OutBuffer& out, const Summary& s) {
    std::string text = "result file: " + s.resultFile;
    // An empty kept adds no remark; the outer test asks whether the value is known, the inner one
    // what it is.
    if (s.kept) text += *s.kept ? " (kept)" : " (removed)";
    text += "\nsize:        ";
    text += Word(s.flags, CMPATTR_SIZE);
    if (s.size1 && s.size2)
        text += " (" + std::to_string(*s.size1) + " and " + std::to_string(*s.size2) + " bytes)";
    text += "\nattributes:  ";
    text += Word(s.flags, CMPATTR_ATTR);
    text += "\ntime stamp:  ";
    text += Word(s.flags, CMPATTR_TIME);
    text += "\ndifferences: " + std::to_string(s.count) + (s.count == 1 ? " byte\n" : " bytes\n");
    out.Put(text);
}

char* PutNumber(char* at, int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so 24 always suffice and the error
    // code needs no test. No terminating zero is written.
    return std::to_chars(at, at + 24, value).ptr;
}

// Moves the caller's pointer past the text and checks no bounds; the caller must have reserved the
// room.
void PutText(char*& at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
}

// The one document shape of compare (the fields of the two files, also for
// two names of one file) and of show; records unless summaryOnly.
void WriteJson(OutBuffer& out, const Summary& s, const ResultReader* reader) {
    JsonObject head;
    // The presence of name1 alone selects the compare form of the head; otherwise only the result
    // file is named.
    if (s.name1) {
        head.Add("file1", *s.name1).Add("file2", s.name2.value_or(""));
        head.Add("same_file", s.sameFile);
        // Two names of one file produce no result file, so both of its names become null, while
        // the keys stay in the document.
        head.Add("result_file", s.sameFile ? std::nullopt : std::optional(s.resultFile));
        head.Add("dos_name", s.sameFile ? std::nullopt : s.dosName);
        head.Add("kept", s.kept.value_or(false));
        head.Add("size1", s.size1 ? std::optional<int64_t>(*s.size1) : std::nullopt);
        head.Add("size2", s.size2 ? std::optional<int64_t>(*s.size2) : std::nullopt);
    } else {
        head.Add("result_file", s.resultFile);
    }
    head.Add("flags", s.flags ? std::optional<int64_t>(*s.flags) : std::nullopt);
    head.AddJson("size", JsonWord(s.flags, CMPATTR_SIZE));
    head.AddJson("attributes", JsonWord(s.flags, CMPATTR_ATTR));
    head.AddJson("time_stamp", JsonWord(s.flags, CMPATTR_TIME));
    head.Add("count", int64_t{s.count});
    std::string text = head.Document();
    if (s.summaryOnly || reader == nullptr) {
        // Inserting before the closing three characters puts the empty array inside the object,
        // after count. With summaryOnly the key is left out altogether.
        if (!s.summaryOnly) text.insert(text.size() - 3, ",\n  \"records\": []");
        out.Put(text);
        return;
    }
    text.resize(text.size() - 3);  // the document's end, "\n}\n"
    out.Put(text + ",\n  \"records\": [");
    bool first = true;
    reader->ForEachBatch([&](std::span<const DIFFREC> batch) {
        for (const DIFFREC& rec : batch) {
            // At most 2 + 17 + 11 + 11 + 3 + 11 + 3 + 1 bytes.
            char* at = out.Room(80);
            PutText(at, first ? "\n    {\"position\": " : ",\n    {\"position\": ");
            at = PutNumber(at, rec.Position);
            PutText(at, ", \"byte1\": ");
            at = PutNumber(at, rec.Byte1);
            PutText(at, ", \"byte2\": ");
            // By the widths above, this number starts at most 55 bytes in, so even PutNumber's
            // limit of 24 ends at 79, within the 80 reserved.
            at = PutNumber(at, rec.Byte2);
            *at++ = '}';
            out.Commit(at);
            first = false;
        }
    });
    // If first is still true no record was written, and the bracket closes at once as an empty
    // array; otherwise it goes on its own line.
    out.Put(first ? "]\n}\n" : "\n  ]\n}\n");
}

void WriteList(OutBuffer& out, const ResultReader& reader, int width) {
    reader.ForEachBatch([&](std::span<const DIFFREC> batch) {
        for (const DIFFREC& rec : batch) {
            char* at = out.Room(kCmpLineMax);
            out.Commit(PutCmpLine(at, width, rec));
        }
    });
}

void WriteRanges(OutBuffer& out, const ResultReader& reader) {
    // The collector lives outside the batch loop, so a run that crosses from one batch into the
    // next stays in one piece.
    RangeCollector ranges([&out](const std::string& line) {
        out.Put(line);
        out.Put("\n");
    });
    reader.ForEachBatch([&](std::span<const DIFFREC> batch) {
        for (const DIFFREC& rec : batch) ranges.Add(rec.Position);
    });
    // The last run is still open when the records end and would be lost without this call.
    ranges.Finish();
}

}  // namespace

int ExitStatusOf(const Summary& summary) {
    if (!summary.flags) return 2;
    // Both conditions are needed: a count of zero without the size bit still gives 1. Differing
    // attributes or time stamps do not affect the status.
    return (*summary.flags & CMPATTR_SIZE) && summary.count == 0 ? 0 : 1;
}

void WriteReport(OutputForm form, const Summary& summary, const ResultReader* reader,
                 int listWidth) {
    OutBuffer out;
    switch (form) {
        case OutputForm::Summary: WriteSummary(out, summary); break;
        case OutputForm::List:
            // The listing and the ranges consist of records alone, so without a reader they print
            // nothing; the summary and JSON forms still have the head to show.
            if (reader != nullptr) WriteList(out, *reader, listWidth);
            break;
        case OutputForm::Ranges:
            if (reader != nullptr) WriteRanges(out, *reader);
            break;
        case OutputForm::Json: WriteJson(out, summary, reader); break;
        case OutputForm::Quiet: break;
    }
    out.Flush();
}

}  // namespace kestravo::tool
