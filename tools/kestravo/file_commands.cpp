// SPDX-License-Identifier: MIT
// The commands over files and names: copy, move, exists, freename, split,
// info, setinfo and version.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "dos_values.h"
#include "failure.h"
#include "kestravo.hpp"
#include "messages.h"

namespace kestravo::tool {

namespace {

// The names of a call, for the messages of failure.h.
CallNames Names(const std::string& name1, const std::string& name2 = {}) {
    CallNames names;
    names.name1 = name1;
    names.name2 = name2;
    return names;
}

// Reads NAME's attributes, size and time stamp; throws on a probe code.
FILEINFO ReadInfo(const std::string& name) {
    FILEINFO info{};
    store(info.Name, name);
    const uint8_t code = GETFILEINFO(&info);
    if (code != RC_OK) ThrowFailed(Call::GetFileInfo, Names(name), code);
    return info;
}

}  // namespace

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The last component of a name: what follows its last separator, or its
// drive's colon ("C:\\DATA\\A.TXT", "dir/a.txt", "c:a.txt" all give "a.txt"'s
// spelling). Empty for a name that ends in a separator.
std::string LeafOf(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    if (cut == std::string::npos && leaf.size() >= 2 && leaf[1] == ':') leaf.erase(0, 2);
    return leaf;
}

// LEAF inside the directory DIR, in DIR's own spelling: a DOS name
// ("C:\\OUT", "D:") gets a backslash, a host name a slash, and a name that
// already ends in a separator or a drive's colon gets none.
std::string JoinName(const std::string& dir, const std::string& leaf) {
    if (dir.empty()) return leaf;
    const char last = dir.back();
    if (IsSeparator(last) || (last == ':' && dir.size() == 2)) return dir + leaf;
    const bool dos = dir.find('\\') != std::string::npos || (dir.size() >= 2 && dir[1] == ':');
    return dir + (dos ? "\\" : "/") + leaf;
}

// What the last operand of copy and move names, asked of the library so
// that DOS names, drive letters and names in another case count exactly as
// in the copy itself: a directory is what GETFILEINFO's attributes say is
// one. GETFILEINFO reads the attributes before it opens the file, and a
// directory is never opened: that open ends in the fatal error 5 (the tool
// runs in return mode), and the record keeps the attributes read. A name
// whose attributes cannot be read at all (a folder on its way that may not
// be searched) is neither a directory nor known not to be one.
enum class TargetKind { Directory, Other, Unknown };

struct Target {
    TargetKind kind;
    unsigned code;  // for Unknown: why it cannot be told (5, 4, ...)
};

Target Examine(const std::string& name) {
    FILEINFO info{};
    store(info.Name, name);
    const uint8_t code = GETFILEINFO(&info);
    const uint16_t attr = info.Attr;
    if ((attr & ATTR_DIRECTORY) != 0) return {TargetKind::Directory, 0};
    // A file, a missing name, or a FIFO, socket or device (its attributes
    // were read, its open refused).
    if (code == RC_OK || code == RC_FILENOTFOUND || code == RC_PATHNOTFOUND || attr != 0)
        return {TargetKind::Other, 0};
    return {TargetKind::Unknown, code};
}

struct Transfer {
    std::string source;
    std::string destination;
};

// The copies (or moves) that `kestravo copy|move SRC... DST` asks for, as cp
// and mv read their operands: into DST when it is an existing directory
// (each source under its own last component), otherwise to DST itself. A
// DST that ends in a separator must be a directory, and so must DST when
// there are several sources.
std::vector<Transfer> PlanTransfers(const std::vector<std::string>& operands,
                                    std::string_view verb) {
    const std::vector<std::string> sources(operands.begin(), operands.end() - 1);
    const std::string& target = operands.back();
    for (const std::string& source : sources)
        if (LeafOf(source).empty())
            throw Failure("cannot " + std::string(verb) + " " + Quote(source) +
                          ": it names no file");
    const Target examined = Examine(target);
    const bool namesDirectory = !target.empty() && IsSeparator(target.back());
    if (examined.kind != TargetKind::Directory) {
        // A target that cannot be told is no directory to copy into, and not
        // known to be none either: the reason is given, not "not a
        // directory". A single source is copied to it by name, so that the
        // copy itself says what stops it.
        const std::string why = examined.kind == TargetKind::Unknown
                                    ? DescribeCode(examined.code)
                                    : std::string("not a directory");
        if (sources.size() > 1)
            throw Failure("target " + Quote(target) +
                          (examined.kind == TargetKind::Unknown ? ": " + why : " is " + why));
        if (namesDirectory)
            throw Failure("cannot " + std::string(verb) + " " + Quote(sources.front()) + " to " +
                          Quote(target) + ": " + why);
        return {{sources.front(), target}};
    }
    std::vector<Transfer> transfers;
    for (const std::string& source : sources)
        transfers.push_back({source, JoinName(target, LeafOf(source))});
    return transfers;
}

// Runs OPERATION (COPYFILE or RENAMEFILE) for every transfer. One transfer
// fails as every command does (the message, exit status 2); of several, each
// failure is reported and the others still run, as with cp and mv.
int RunTransfers(const ParsedArgs& args, std::string_view verb,
                 Call call, uint8_t (*operation)(const uint8_t*, const uint8_t*)) {
    const std::vector<Transfer> transfers = PlanTransfers(args.operands, verb);
    int status = kExitSame;
    for (const Transfer& transfer : transfers) {
        const short_str source(transfer.source), destination(transfer.destination);
        const uint8_t code = operation(source.data(), destination.data());
        if (code == RC_OK) continue;
        const std::string failure =
            ExplainFailure(call, Names(transfer.source, transfer.destination), code);
        if (transfers.size() == 1) throw Failure(failure);
        Warn(failure);
        status = kExitTrouble;
    }
    return status;
}

}  // namespace

int RunCopy(const ParsedArgs& args) { return RunTransfers(args, "copy", Call::CopyFile, COPYFILE); }

int RunMove(const ParsedArgs& args) { return RunTransfers(args, "move", Call::RenameFile, RENAMEFILE); }

int RunExists(const ParsedArgs& args) {
    const short_str name(args.operands[0]);
    const auto code = static_cast<result>(FILEEXIST(name.data()));
    ThrowIfFatal(Call::FileExist, Names(args.operands[0]));
    std::printf("%s\n", describe(code).c_str());
    return code == result::ok ? kExitSame : kExitDifferent;
}

int RunFreeName(const ParsedArgs&) {
    short_str name;
    GETFREEFILE(name.data());
    ThrowIfFatal(Call::GetFreeFile, Names({}));
    if (name.empty())
        throw Failure("no free name found in the current directory");
    std::printf("%s\n", name.str().c_str());
    return kExitSame;
}

int RunSplit(const ParsedArgs& args) {
    const short_str path(args.operands[0]);
    char drive = ' ';
    short_str dir, name, ext;
    SEPARATEFILENAME(path.data(), &drive, dir.data(), short_str_capacity, name.data(),
                     short_str_capacity, ext.data(), short_str_capacity);
    ThrowIfFatal(Call::SeparateFileName, Names(args.operands[0]));
    // The normalised path: drive, ":", directory, name, "." and extension,
    // when it fits the 255 characters of a name. A longer one (a current
    // directory deeper than that) is not shown cut: a cut path would name
    // another file. A directory that fills its 255 characters may itself be
    // cut at its end.
    const std::string full =
        std::string(1, drive) + ":" + dir.str() + name.str() + "." + ext.str();
    const bool dirFull = dir.str().size() == short_str_capacity;
    const bool fullFits = full.size() <= short_str_capacity;
    std::printf("drive: %c\ndir:   %s%s\nname:  %s\next:   %s\nfull:  %s\n", drive,
                dir.str().c_str(), dirFull ? " (the first 255 characters)" : "",
                name.str().c_str(), ext.str().c_str(),
                fullFits ? full.c_str() : "(longer than 255 characters)");
    return kExitSame;
}

int RunInfo(const ParsedArgs& args) {
    const FILEINFO info = ReadInfo(args.operands[0]);
    const uint16_t attr = info.Attr;
    const int32_t size = info.Size;
    const uint32_t time = info.Time;
    std::printf("name:       %s\nattributes: %s (0x%02X)\nsize:       %ld bytes\n"
                "time stamp: %s (0x%08lX)\n",
                args.operands[0].c_str(), AttrLetters(attr).c_str(), static_cast<unsigned>(attr),
                static_cast<long>(size), FormatStamp(time).c_str(),
                static_cast<unsigned long>(time));
    return kExitSame;
}

int RunSetInfo(const ParsedArgs& args) {
    const auto attrText = args.values.find("attr");
    const auto timeText = args.values.find("time");
    if (attrText == args.values.end() && timeText == args.values.end())
        throw UsageError("nothing to set: give --attr, --time or both");
    std::optional<uint16_t> attr;
    std::optional<uint32_t> stamp;
    if (attrText != args.values.end() && !(attr = ParseAttr(attrText->second)))
        throw UsageError("bad attributes '" + attrText->second + "'");
    // Volume label and directory say what a file is; SETFILEINFO cannot make
    // a file either, so asking for them is a mistake, not a no-op.
    constexpr uint16_t kSettable = 0x01 | 0x02 | 0x04 | 0x20;  // R H S A
    if (attr && (*attr & ~kSettable) != 0)
        throw UsageError("cannot set attributes '" + attrText->second +
                         "': only R, H, S and A (0x01, 0x02, 0x04, 0x20) can be set");
    if (timeText != args.values.end() && !(stamp = ParseStamp(timeText->second)))
        throw UsageError("bad time '" + timeText->second + "' (want YYYY-MM-DDTHH:MM:SS)");

    // SETFILEINFO applies both the attributes and the time stamp of the
    // record, so the record starts from the file's own.
    FILEINFO info = ReadInfo(args.operands[0]);
    if (attr) info.Attr = *attr;
    if (stamp) info.Time = *stamp;
    const uint8_t code = SETFILEINFO(&info);
    if (code != RC_OK) ThrowFailed(Call::SetFileInfo, Names(args.operands[0]), code);
    return kExitSame;
}

int RunVersion(const ParsedArgs&) {
    // The GNU form: the version proper after the last space of the first
    // line, then the library's version (as gpg shows its libraries), the
    // copyright, the licence and the warranty.
    const uint32_t version = KESTRAVOVER();
    std::printf("kestravo %s\n"
                "libkestravo %lu.%lu\n"
                "Copyright (C) 2026 The kestravo authors.\n"
                "License MIT <https://opensource.org/licenses/MIT>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                KESTRAVO_TOOL_VERSION, static_cast<unsigned long>(version >> 16),
                static_cast<unsigned long>(version & 0xFFFF));
    return kExitSame;
}

}  // namespace kestravo::tool
