// SPDX-License-Identifier: MIT
#include "failure.h"

#include <filesystem>
#include <system_error>

#include "kestravo.hpp"
#include "messages.h"
#include "names.h"

namespace kestravo::tool {

namespace {

// What a check site was doing.
enum class Step { Enter, Open, Create, Read, ReadSize, Write, Close, Erase };

// Which of the call's files the step concerns.
enum class Target {
    None,      // the operation as a whole (a check on entry)
    Name1,     // the source, the first compared file, the result file read
    Name2,     // the destination, the second compared file
    Either,    // one of the call's files, the site does not say which
    InfoFile,  // the file GETFILEINFO or SETFILEINFO works on
    Result,    // the result file COMPAREFILE writes
};

struct Site {
    uint16_t offset;
    Step step;
    Target target;
};

// The library's check sites. Their numbers are fixed once released (they are
// printed in the fatal error's message, 0001:OOOO), so this table only grows.
constexpr Site kSites[] = {
    // Operation entries: the room on the caller's stack (error 202).
    {0x0010, Step::Enter, Target::None}, {0x0011, Step::Enter, Target::None},
    {0x0012, Step::Enter, Target::None}, {0x0013, Step::Enter, Target::None},
    {0x0014, Step::Enter, Target::None}, {0x0015, Step::Enter, Target::None},
    {0x0016, Step::Enter, Target::None}, {0x0017, Step::Enter, Target::None},
    {0x0018, Step::Enter, Target::None}, {0x0019, Step::Enter, Target::None},
    {0x001A, Step::Enter, Target::None}, {0x001B, Step::Enter, Target::None},
    {0x001C, Step::Enter, Target::None}, {0x001D, Step::Enter, Target::None},
    {0x001E, Step::Enter, Target::None}, {0x001F, Step::Enter, Target::None},
    {0x0020, Step::Enter, Target::None},
    // Any operation: memory ran out in it (error 4), or another failure of
    // the standard library (31).
    {0x0030, Step::Enter, Target::None},
    // FILEEXIST: the close after the probing open.
    {0x0100, Step::Close, Target::Either},
    // GETFILEINFO, SETFILEINFO.
    {0x0200, Step::Open, Target::InfoFile},
    {0x0201, Step::ReadSize, Target::InfoFile},
    {0x0202, Step::Close, Target::InfoFile},
    {0x0210, Step::Open, Target::InfoFile},
    {0x0211, Step::Close, Target::InfoFile},
    // COPYFILE, RENAMEFILE.
    {0x0300, Step::Open, Target::Name1},
    {0x0301, Step::Create, Target::Name2},
    {0x0302, Step::Read, Target::Name1},
    {0x0303, Step::Write, Target::Name2},
    {0x0304, Step::Close, Target::Name1},
    {0x0305, Step::Close, Target::Name2},
    {0x0310, Step::Erase, Target::Name1},
    // COMPAREFILE.
    {0x0400, Step::Create, Target::Result},
    {0x0401, Step::Write, Target::Result},
    {0x0402, Step::Write, Target::Result},
    {0x0403, Step::Write, Target::Result},
    {0x0404, Step::Write, Target::Result},
    {0x0405, Step::Open, Target::Name1},
    {0x0406, Step::Open, Target::Name2},
    {0x0407, Step::Write, Target::Result},
    {0x0408, Step::Read, Target::Name1},
    {0x0409, Step::Read, Target::Name2},
    {0x040A, Step::Read, Target::Either},
    {0x040B, Step::Write, Target::Result},
    {0x040C, Step::Write, Target::Result},
    {0x040D, Step::Write, Target::Result},
    {0x040E, Step::Close, Target::Name1},
    {0x040F, Step::Close, Target::Name2},
    {0x0410, Step::Close, Target::Result},
    {0x0411, Step::Open, Target::Either},
    {0x0412, Step::Close, Target::Either},
    {0x0413, Step::ReadSize, Target::Either},
    // The compare result reader.
    {0x0500, Step::Open, Target::Name1},
    {0x0501, Step::Read, Target::Name1},
    {0x0502, Step::Close, Target::Name1},
    {0x0503, Step::Close, Target::Name1},
    {0x0510, Step::Read, Target::Name1},
    {0x0520, Step::Close, Target::Name1},
};

const Site* FindSite(uint16_t offset) {
    for (const Site& site : kSites)
        if (site.offset == offset) return &site;
    return nullptr;
}

// The call's file number n (1 or 2) as messages show it, and as the library
// was given it.
const std::string& Shown(const CallNames& names, int n) { return n == 1 ? names.name1 : names.name2; }
const std::string& Given(const CallNames& names, int n) {
    const std::string& library = n == 1 ? names.library1 : names.library2;
    return library.empty() ? Shown(names, n) : library;
}

// Whether the file that a name given to the library reaches is a directory.
bool IsDirectory(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ignored;
    if (!IsDosName(name)) return std::filesystem::is_directory(name, ignored);
    const std::optional<std::string> host = HostPathOf(name);
    return host && std::filesystem::is_directory(*host, ignored);
}
bool IsDirectory(const CallNames& names, int n) { return IsDirectory(Given(names, n)); }

// Whether the library finds the call's file n there (it may be read-only or
// a directory): FILEEXIST opens it and closes it again, nothing more.
bool LibraryFinds(const CallNames& names, int n) {
    try {
        const short_str text(Given(names, n));
        const uint8_t code = FILEEXIST(text.data());
        return code == RC_OK || code == RC_ACCESSDENIED;
    } catch (const std::exception&) {
        return false;
    }
}

// "cannot open 'd' (a directory)": a name that is a directory explains most
// failed opens by itself.
std::string CannotOpen(const char* verb, const CallNames& names, int n) {
    std::string text = std::string("cannot ") + verb + " " + Quote(Shown(names, n));
    if (IsDirectory(names, n)) text += " (a directory)";
    return text;
}

bool TwoNames(Call call) {
    return call == Call::CopyFile || call == Call::RenameFile || call == Call::CompareFile;
}

// The file a site that does not tell which of two files it met concerns: 1
// for a call with one file, else 0 (either) -- unless the step is an open
// and exactly one of them is a directory, which no open for reading and
// writing gets through.
int EitherOne(Call call, const CallNames& names, Step step) {
    if (!TwoNames(call)) return 1;
    if (step == Step::Open) {
        const bool dir1 = IsDirectory(names, 1), dir2 = IsDirectory(names, 2);
        if (dir1 != dir2) return dir1 ? 1 : 2;
    }
    return 0;
}

// "cannot copy 'a' to 'b'": the operation as a whole, for a check that
// concerns no single file.
std::string Whole(Call call, const CallNames& names) {
    switch (call) {
        case Call::FileExist: return "cannot probe " + Quote(names.name1);
        case Call::GetFileInfo: return "cannot read the properties of " + Quote(names.name1);
        case Call::SetFileInfo: return "cannot set the properties of " + Quote(names.name1);
        case Call::GetFreeFile: return "cannot find a free name in the current directory";
        case Call::SeparateFileName: return "cannot split " + Quote(names.name1);
        case Call::CopyFile:
            return "cannot copy " + Quote(names.name1) + " to " + Quote(names.name2);
        case Call::RenameFile:
            return "cannot move " + Quote(names.name1) + " to " + Quote(names.name2);
        case Call::CompareFile:
            return "cannot compare " + Quote(names.name1) + " and " + Quote(names.name2);
        case Call::ReadCompare:
        case Call::CloseCompare: return "cannot read " + Quote(names.name1);
    }
    return "cannot do it";
}

const char* Verb(Step step) {
    switch (step) {
        case Step::Open: return "open";
        case Step::Create: return "create";
        case Step::Read: return "read";
        case Step::ReadSize: return "read the size of";
        case Step::Write: return "write";
        case Step::Close: return "close";
        case Step::Erase: return "erase";
        case Step::Enter: break;
    }
    return "handle";
}

// "cannot create 'nodir/b.txt'" for a known site.
std::string Action(Call call, const CallNames& names, const Site& site) {
    int which = 0;  // the one file the step concerns; 0: either of two
    switch (site.target) {
        case Target::None: return Whole(call, names);
        case Target::Name1: which = 1; break;
        case Target::Name2: which = TwoNames(call) ? 2 : 1; break;
        case Target::Either: which = EitherOne(call, names, site.step); break;
        case Target::InfoFile:
            // COPYFILE and RENAMEFILE read the source's properties (0x02xx
            // below 0x0210) and give them back to the source and to the copy;
            // COMPAREFILE reads and restores both compared files.
            which = (call == Call::CopyFile || call == Call::RenameFile) && site.offset < 0x0210
                        ? 1
                        : EitherOne(call, names, site.step);
            break;
        case Target::Result:
            // The library removes the result file of a failed comparison,
            // and does not say its name; the directory is what counts.
            if (call != Call::CompareFile) return Whole(call, names);
            return std::string("cannot ") + Verb(site.step) + " a result file in " +
                   Quote(names.directory.empty() ? "." : names.directory);
    }
    const std::string verb = std::string("cannot ") + Verb(site.step) + " ";
    if (which == 0) return verb + Quote(names.name1) + " or " + Quote(names.name2);
    std::string text = verb + Quote(Shown(names, which));
    if ((site.step == Step::Open || site.step == Step::Create) && IsDirectory(names, which))
        text += " (a directory)";
    return text;
}

}  // namespace

std::string DescribeFatal(unsigned number) {
    // A fatal error carries the operating system's code, where 6 is a bad
    // handle; as a result code of COPYFILE, 6 is the library's short write.
    if (number == 6) return "invalid handle (6)";
    return DescribeCode(number);
}

std::string DescribeCode(unsigned number) {
    std::string_view words;
    switch (number) {
        // Codes of the operating system that the library passes on.
        case 17: words = "not the same device"; break;
        case 25: words = "seek error"; break;
        case 29: words = "write fault"; break;
        case 30: words = "read fault"; break;
        case 31: words = "general failure"; break;
        case 39: words = "disk full"; break;
        case 80: words = "file exists"; break;
        case 87: words = "invalid parameter"; break;
        // The run-time error of too little room on the caller's stack.
        case 202: words = "stack overflow"; break;
        default:
            words = number <= 0xFF ? message(static_cast<result>(number)) : "error";
            if (words == "unknown result code") words = "error";
    }
    return std::string(words) + " (" + std::to_string(number) + ")";
}

std::string ExplainFatal(Call call, const CallNames& names, const FatalError& fatal) {
    // At the library's own failure, 4 is memory that ran out, not handles.
    if (fatal.offset == 0x0030 && fatal.number == RC_TOOMANYFILES)
        return Whole(call, names) + ": out of memory (4)";
    const Site* site = FindSite(fatal.offset);
    const std::string action = site ? Action(call, names, *site) : Whole(call, names);
    return action + ": " + DescribeFatal(fatal.number);
}

std::string ExplainCode(Call call, const CallNames& names, unsigned code) {
    std::string action;
    switch (call) {
        case Call::CopyFile:
        case Call::RenameFile:
            if (code == RC_SAMEFILE || code == RC_SOURCECHANGED) {
                // "cannot move 'a' to 'b': the source changed ...": the
                // source is named first.
                action = Whole(call, names);
            } else if (code == RC_SHORTWRITE) {
                action = "cannot write " + Quote(names.name2);
            } else {
                // The library probes the source; a code about the
                // destination means its name could not be resolved.
                action = LibraryFinds(names, 1) ? CannotOpen("create", names, 2)
                                                : CannotOpen("open", names, 1);
            }
            break;
        case Call::CompareFile:
            // Both files are probed, and the first one's code is given when
            // both fail. Asked again, the library says which it was.
            if (code == RC_FILETOOLARGE)
                action = Whole(call, names);
            else
                action = CannotOpen("open", names, LibraryFinds(names, 1) ? 2 : 1);
            break;
        case Call::FileExist:
        case Call::GetFileInfo:
        case Call::SetFileInfo:
        case Call::ReadCompare:
        case Call::CloseCompare: action = CannotOpen("open", names, 1); break;
        case Call::GetFreeFile:
        case Call::SeparateFileName: action = Whole(call, names); break;
    }
    return action + ": " + DescribeCode(code);
}

bool SiteIsDescribed(uint16_t offset) { return FindSite(offset) != nullptr; }

std::string ExplainFailure(Call call, const CallNames& names, unsigned code) {
    if (const std::optional<FatalError> fatal = LastFatal())
        return ExplainFatal(call, names, *fatal);
    return ExplainCode(call, names, code);
}

void ThrowFailed(Call call, const CallNames& names, unsigned code) {
    throw Failure(ExplainFailure(call, names, code));
}

void ThrowIfFatal(Call call, const CallNames& names) {
    if (const std::optional<FatalError> fatal = LastFatal())
        throw Failure(ExplainFatal(call, names, *fatal));
}

}  // namespace kestravo::tool
