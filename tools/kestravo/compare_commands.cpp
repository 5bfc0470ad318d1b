// SPDX-License-Identifier: MIT
// compare and show: run a comparison or open a result file, then report it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "cmp_list.h"
#include "commands.h"
#include "failure.h"
#include "kestravo.hpp"
#include "messages.h"
#include "names.h"
#include "platform.h"
#include "progress.h"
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
    if (args.Has("summary") && list + ranges > 0)
        throw UsageError("--summary excludes -l and --ranges");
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

// The private directory a comparison runs in: made on entry, removed with
// everything in it when the comparison is done or the tool is interrupted.
class Workspace {
public:
    explicit Workspace(std::string dir) : dir_(std::move(dir)) { platform::RemoveOnSignal(dir_); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() { Remove(); }
    const std::string& dir() const { return dir_; }
    void Remove() {
        if (removed_) return;
        removed_ = true;
        platform::RemovePrivateDirectory(dir_);
        platform::RemoveOnSignal({});
    }

private:
    std::string dir_;
    bool removed_ = false;
};

// Eight capital letters, for a kept result file whose own name is taken in
// the directory it is kept in.
std::string RandomResultName() {
    static std::mt19937 random{std::random_device{}()};
    std::string name(8, 'A');
    for (char& c : name) c = static_cast<char>('A' + random() % 26);
    return name;
}

// Moves the finished result file from the workspace into dir under its own
// name, or under another free one; never over an existing file. Its path.
std::string KeepResult(const std::string& from, const std::string& dir, const std::string& name,
                       const std::string& shownDir) {
    std::string candidate = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string to = dir + platform::kPathSeparator + candidate;
        const int error = platform::RenameNoReplace(from, to);
        if (error == 0) return to;
        if (error != EEXIST)
            throw Failure("cannot keep the result file in " + Quote(shownDir) + ": " +
                          std::strerror(error));
        candidate = RandomResultName();
    }
    throw Failure("cannot keep the result file in " + Quote(shownDir) + ": no free name found");
}

int Compare(const ParsedArgs& args, OutputForm form) {
    const std::string& file1 = args.operands[0];
    const std::string& file2 = args.operands[1];
    const Operand operand1 = NameOperand(file1), operand2 = NameOperand(file2);
    // A kept result file is made in the directory it is kept in (--keep:
    // the working directory), any other one under TMPDIR.
    std::optional<std::string> keepIn;
    if (const auto dir = args.values.find("result-dir"); dir != args.values.end())
        keepIn = dir->second;
    else if (args.Has("keep"))
        keepIn = ".";
    const bool keep = keepIn.has_value();
    std::error_code cwdError;
    const fs::path here = fs::current_path(cwdError);
    CallNames names = NamesOf(operand1, operand2);
    names.directory = !keep ? platform::TemporaryDirectory()
                      : *keepIn != "."  ? *keepIn
                      : cwdError        ? std::string(".")
                                        : here.string();

    const std::optional<std::pair<int32_t, int32_t>> before = Sizes(operand1, operand2, form);
    // Both names are resolved here, before the comparison moves to its
    // workspace, and reached from there through links to their host files.
    uint8_t unresolved = RC_OK;
    const std::optional<std::string> host1 = HostPathOf(operand1.library, &unresolved);
    if (!host1) ThrowFailed(Call::CompareFile, names, unresolved);
    const std::optional<std::string> host2 = HostPathOf(operand2.library, &unresolved);
    if (!host2) ThrowFailed(Call::CompareFile, names, unresolved);
    unsigned why = 0;
    const std::optional<std::string> made = platform::MakePrivateDirectory(
        keep ? *keepIn : platform::TemporaryDirectory(), keep ? ".kestravo-" : "kestravo-", &why);
    if (!made)
        throw Failure("cannot create a result file in " + Quote(names.directory) + ": " +
                      DescribeCode(why));
    Workspace workspace(*made);
    const std::optional<std::string> reach1 = platform::WorkspaceName(*host1, workspace.dir(), "1");
    const std::optional<std::string> reach2 =
        reach1 ? platform::WorkspaceName(*host2, workspace.dir(), "2") : std::nullopt;
    if (!reach1 || !reach2)
        throw Failure("cannot create a result file in " + Quote(names.directory) + ": " +
                      std::strerror(errno));

    platform::WorkingDirectoryChange there;
    if (!there.Enter(workspace.dir()))
        throw Failure("cannot create a result file in " + Quote(names.directory) + ": " +
                      std::strerror(errno));
    uint8_t dosName[256] = {};
    const short_str link1(*reach1), link2(*reach2);
    std::optional<Progress> progress;
    if (args.Has("progress") && form != OutputForm::Quiet) {
        // The bytes of the first file read so far, of the shorter length.
        std::error_code error1, error2;
        const uintmax_t size1 = fs::file_size(*host1, error1), size2 = fs::file_size(*host2, error2);
        if (const auto identity = platform::IdentityOf(*host1); identity && !error1 && !error2)
            progress.emplace(true, file1 + " and " + file2, std::min(size1, size2),
                             [file = *identity] { return platform::ReadPositionOf(file); });
    }
    const uint8_t code = COMPAREFILE(link1.data(), link2.data(), dosName, short_str_capacity);
    if (progress) progress->Finish(code == RC_OK || code == RC_SAMECOMPARE);
    if (code == RC_SAMECOMPARE) {
        // Both names are one file, which cmp calls equal; there is no result
        // file to show, and the document says so in the same shape.
        there.Leave();
        if (form == OutputForm::Summary) {
            std::printf("%s and %s: %s\n", file1.c_str(), file2.c_str(),
                        DescribeCode(code).c_str());
        } else if (form == OutputForm::Json) {
            Summary same;
            same.name1 = file1;
            same.name2 = file2;
            same.sameFile = true;
            same.kept = false;
            same.flags = CMPATTR_SIZE | CMPATTR_ATTR | CMPATTR_TIME;
            same.summaryOnly = args.Has("summary");
            if (before) {
                same.size1 = before->first;
                same.size2 = before->second;
            }
            WriteReport(form, same, nullptr, 1);
        }
        return kExitSame;
    }
    // A comparison that fails removes the result file it had begun. Its
    // message is made where the names were given.
    if (code != RC_OK) {
        there.Leave();
        ThrowFailed(Call::CompareFile, names, code);
    }

    Summary summary;
    summary.dosName = to_string(dosName);
    const std::optional<std::string> local = ResultFileLocalName(*summary.dosName);
    if (!local) throw Failure("unexpected result file name " + Quote(*summary.dosName));
    summary.resultFile = workspace.dir() + platform::kPathSeparator + *local;
    summary.kept = keep;
    summary.name1 = file1;
    summary.name2 = file2;
    summary.summaryOnly = args.Has("summary");

    // Without --keep the result file is removed as soon as it is open: the
    // open handle still reads it, and nothing is left behind if the output
    // ends early (a closed pipe) or fails. A kept one moves to its directory
    // once it is whole.
    const std::optional<uint64_t> length = HostFileLength(*local);
    std::optional<ResultReader> reader;
    reader.emplace(Operand{*local, *local});
    there.Leave();
    if (keep) {
        summary.resultFile = KeepResult(summary.resultFile, fs::path(workspace.dir()).parent_path().string(),
                                        *local, names.directory);
        summary.dosName = DosNameOf(summary.resultFile);
    }
    workspace.Remove();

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

    reader->Validate(length);
    summary.flags = reader->Flags();
    summary.count = reader->Count();

    int width = 1;
    if (form == OutputForm::List)
        width = summary.size1 ? CmpPositionWidth(std::min(*summary.size1, *summary.size2))
                              : WidthFromRecords(*reader);
    WriteReport(form, summary, &*reader, width);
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
    // The file is measured where the library found it, so that every
    // spelling of its name gets the same answer; when its host path cannot
    // be told, the reader probes the open file.
    const std::optional<std::string> host = HostPathOf(operand.library);
    reader.Validate(host ? HostFileLength(*host) : std::nullopt);
    Summary summary;
    summary.resultFile = name;
    summary.flags = reader.Flags();
    summary.count = reader.Count();
    summary.summaryOnly = args.Has("summary");
    const int width = form == OutputForm::List ? WidthFromRecords(reader) : 1;
    WriteReport(form, summary, &reader, width);
    reader.Close();
    return ExitStatusOf(summary);
}

}  // namespace kestravo::tool
