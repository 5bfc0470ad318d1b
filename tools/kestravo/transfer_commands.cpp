// SPDX-License-Identifier: MIT
// copy and move: the operands read as cp and mv read them, the options -n,
// -i, -v, -t and -T with their meanings in cp and mv.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "kestravo.hpp"
#include "messages.h"
#include "names.h"
#include "platform.h"
#include "progress.h"

namespace kestravo::tool {

namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The last component of a name: what follows its last separator, or its
// drive's colon ("C:\\DATA\\A.TXT", "dir/a.txt", "c:a.txt" all give "a.txt"'s
// spelling). Empty for a name that ends in a separator.
std::string LeafOf(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    if (cut == std::string::npos && IsDosName(leaf) && leaf.size() >= 2 && leaf[1] == ':')
        leaf.erase(0, 2);
    return leaf;
}

// LEAF inside the directory DIR, in DIR's own spelling: a DOS name
// ("C:\\OUT", "D:") gets a backslash, a host name a slash, and a name that
// already ends in a separator or a drive's colon gets none.
std::string JoinName(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    const char last = dir.back();
    if (IsSeparator(last) || (last == ':' && dir.size() == 2)) return dir + leaf;
    return dir + (IsDosName(dir) ? "\\" : "/") + leaf;
}

// What a name reaches, from one status of the host file: a directory,
// something else (a file, a device) or nothing, or it cannot be told (a
// folder on its way that may not be searched; code says why).
struct Status {
    enum Kind { Missing, Directory, Other, Unknown } kind;
    unsigned code = 0;
};

Status StatusOfHostFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return {Status::Missing};
    if (error)
        return {Status::Unknown, error == std::errc::permission_denied ? unsigned{RC_ACCESSDENIED}
                                                                       : unsigned{RC_PATHNOTFOUND}};
    return {status.type() == fs::file_type::directory ? Status::Directory : Status::Other};
}

// A host path is looked at where the host finds it; only a name the host
// does not find there, or a DOS name, asks the library which file it
// reaches (names in another case, drive letters).
Status StatusOf(const Operand& name) {
    if (!IsDosName(name.given)) {
        const Status host = StatusOfHostFile(name.given);
        if (host.kind != Status::Missing) return host;
    }
    uint8_t code = RC_OK;
    const std::optional<std::string> host = HostPathOf(name.library, &code);
    if (host) return StatusOfHostFile(*host);
    if (code == RC_ACCESSDENIED) return {Status::Unknown, code};
    return {Status::Missing};
}

struct Transfer {
    Operand source;
    Operand destination;
};

// The copies (or moves) that `kestravo copy|move [-t DIR] [-T] SRC... [DST]`
// asks for, as cp and mv read their operands: into DST when it is an
// existing directory (each source under its own last component), otherwise
// to DST itself. A DST that ends in a separator must be a directory, and so
// must DST when there are several sources, and DIR. With -T, DST is never
// taken as a directory to copy into.
std::vector<Transfer> PlanTransfers(const ParsedArgs& args, std::string_view verb) {
    std::vector<std::string> sources = args.operands;
    const auto into = args.values.find("target-directory");
    const bool noTarget = args.Has("no-target-directory");
    if (into != args.values.end() && noTarget) throw UsageError("-t and -T exclude each other");
    std::string targetName;
    if (into != args.values.end()) {
        if (sources.empty()) throw UsageError("missing file operand");
        targetName = into->second;
    } else {
        if (sources.empty()) throw UsageError("missing file operand");
        if (sources.size() == 1)
            throw UsageError("missing destination file operand after " + Quote(sources[0]));
        targetName = sources.back();
        sources.pop_back();
        if (noTarget && sources.size() > 1)
            throw UsageError("extra operand " + Quote(args.operands[2]));
    }
    for (const std::string& source : sources)
        if (LeafOf(source).empty())
            throw Failure("cannot " + std::string(verb) + " " + Quote(source) + ": it names no file");

    const Operand target = NameOperand(targetName);
    if (noTarget) return {{NameOperand(sources.front()), target}};
    const Status examined = StatusOf(target);
    if (examined.kind != Status::Directory) {
        // A target that cannot be told is no directory to copy into, and not
        // known to be none either: the reason is given, not "not a
        // directory". A single source is copied to it by name, so that the
        // copy itself says what stops it.
        const bool unknown = examined.kind == Status::Unknown;
        const std::string why = unknown ? DescribeCode(examined.code) : "not a directory";
        if (sources.size() > 1 || into != args.values.end())
            throw Failure("target " + Quote(target.given) + (unknown ? ": " : " is ") + why);
        if (IsSeparator(targetName.back()))
            throw Failure("cannot " + std::string(verb) + " " + Quote(sources.front()) + " to " +
                          Quote(targetName) + ": " + why);
        return {{NameOperand(sources.front()), target}};
    }
    std::vector<Transfer> transfers;
    for (const std::string& source : sources)
        transfers.push_back({NameOperand(source), NameOperand(JoinName(targetName, LeafOf(source)))});
    return transfers;
}

// Whether a transfer to an existing destination goes ahead: -n skips it, -i
// asks; whichever of the two comes last counts, as in cp and mv.
bool MayReplace(const ParsedArgs& args, const Operand& destination) {
    const std::string rule = args.Last({"no-clobber", "interactive"});
    if (rule.empty() || StatusOf(destination).kind == Status::Missing) return true;
    if (rule == "no-clobber") return false;
    return Ask("overwrite " + Quote(destination.given) + "?");
}

// --progress: the copy's bytes as its destination grows, whatever name it
// is written under.
void StartProgress(std::optional<Progress>& progress, const Operand& source) {
    const std::optional<std::string> host = HostPathOf(source.library);
    const std::optional<platform::FileIdentity> identity =
        host ? platform::IdentityOf(*host) : std::nullopt;
    std::error_code error;
    const uintmax_t size = host ? fs::file_size(*host, error) : 0;
    if (!identity || error) return;
    progress.emplace(true, source.given, size, [file = *identity] {
        return platform::LargestFileWrittenBeside(file);
    });
}

// Runs OPERATION (COPYFILE or RENAMEFILE) for every transfer. One transfer
// fails as every command does (the message, exit status 2); of several, each
// failure is reported and the others still run, as with cp and mv.
int RunTransfers(const ParsedArgs& args, std::string_view verb, Call call,
                 decltype(&COPYFILE) operation) {
    const std::vector<Transfer> transfers = PlanTransfers(args, verb);
    const bool verbose = args.Has("verbose");
    int status = kExitSame;
    for (const Transfer& transfer : transfers) {
        if (!MayReplace(args, transfer.destination)) continue;
        const short_str source(transfer.source.library), destination(transfer.destination.library);
        std::optional<Progress> progress;
        if (args.Has("progress")) StartProgress(progress, transfer.source);
        const uint8_t code = operation(source.data(), destination.data());
        if (progress) progress->Finish(code == RC_OK);
        if (code == RC_OK) {
            if (verbose)
                std::printf("%s%s -> %s\n", call == Call::RenameFile ? "renamed " : "",
                            Quote(transfer.source.given).c_str(),
                            Quote(transfer.destination.given).c_str());
            continue;
        }
        const std::string failure =
            ExplainFailure(call, NamesOf(transfer.source, transfer.destination), code);
        if (transfers.size() == 1) throw Failure(failure);
        Warn(failure);
        status = kExitTrouble;
    }
    return status;
}

}  // namespace

int RunCopy(const ParsedArgs& args) { return RunTransfers(args, "copy", Call::CopyFile, COPYFILE); }

int RunMove(const ParsedArgs& args) {
    return RunTransfers(args, "move", Call::RenameFile, RENAMEFILE);
}

}  // namespace kestravo::tool
