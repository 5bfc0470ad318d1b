// SPDX-License-Identifier: MIT
#include "failure.h"

#include <filesystem>
#include <system_error>

#include "kestravo.hpp"
#include "kestravo_ext.h"
#include "messages.h"
#include "names.h"
#include "platform.h"

namespace kestravo::tool {

namespace {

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
int EitherOne(Call call, const CallNames& names, step what) {
    if (!TwoNames(call)) return 1;
    if (what == step::open) {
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

const char* Verb(step what) {
    switch (what) {
        case step::open: return "open";
        case step::create: return "create";
        case step::read: return "read";
        case step::read_size: return "read the size of";
        case step::write: return "write";
        case step::close: return "close";
        case step::erase: return "erase";
        case step::enter: break;
    }
    return "handle";
}

// "cannot create 'nodir/b.txt'" for a known site.
std::string Action(Call call, const CallNames& names, const site_info& site) {
    int which = 0;  // the one file the step concerns; 0: either of two
    switch (site.file) {
        case concerns::operation: return Whole(call, names);
        case concerns::first:
        case concerns::read_file: which = 1; break;
        case concerns::second: which = TwoNames(call) ? 2 : 1; break;
        case concerns::either: which = EitherOne(call, names, site.step); break;
        case concerns::info_file:
            // COPYFILE and RENAMEFILE read the source's properties
            // (GETFILEINFO) and give them back to the source and to the copy
            // (SETFILEINFO); COMPAREFILE reads and restores both compared files.
            which = (call == Call::CopyFile || call == Call::RenameFile) &&
                            site.operation == "GETFILEINFO"
                        ? 1
                        : EitherOne(call, names, site.step);
            break;
        case concerns::result_file:
            // The library removes the result file of a failed comparison,
            // and does not say its name; the directory is what counts.
            if (call != Call::CompareFile) return Whole(call, names);
            return std::string("cannot ") + Verb(site.step) + " a result file in " +
                   Quote(names.directory.empty() ? "." : names.directory);
    }
    const std::string verb = std::string("cannot ") + Verb(site.step) + " ";
    if (which == 0) return verb + Quote(names.name1) + " or " + Quote(names.name2);
    std::string text = verb + Quote(Shown(names, which));
    if ((site.step == step::open || site.step == step::create) && IsDirectory(names, which))
        text += " (a directory)";
    return text;
}

}  // namespace

std::string DescribeFatal(unsigned number) {
    // A fatal error carries the operating system's code, where 6 is a bad
    // handle; as a result code of COPYFILE, 6 is the library's short write.
    std::string_view words = number <= 0xFFFF ? fatal_message(static_cast<uint16_t>(number)) : "error";
    if (words == "unknown result code") words = "error";
    return std::string(words) + " (" + std::to_string(number) + ")";
}

std::string DescribeCode(unsigned number) {
    std::string_view words = "error";
    if (number <= 0xFF) {
        words = message(static_cast<result>(number));
        if (words == "unknown result code") words = "error";
    }
    return std::string(words) + " (" + std::to_string(number) + ")";
}

namespace {

// Whether a name given to the library reaches a host path longer than the
// host takes (PATH_MAX): a relative one in a deep working directory, a name
// on a drive whose root lies deep. The host then answers "path not found".
bool TooLongForHost(const std::string& name) {
    if (name.empty()) return false;
    size_t length = name.size();
    const bool drive = name.size() >= 2 && name[1] == ':';
    const std::string_view path = drive ? std::string_view(name).substr(2) : std::string_view(name);
    if (drive) {
        char root[4096] = {};
        if (kestravo_drive_info(name[0], root, sizeof root, nullptr, 0) >= 0)
            length += std::string_view(root).size();
    }
    if (!path.starts_with('/') && !path.starts_with('\\')) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (!error) length += here.native().size() + 1;
    }
    return length >= platform::HostPathLimit();
}

// "name too long for the host (3)" where the host's "path not found" comes
// from a path it cannot take.
std::string Reason(const CallNames& names, unsigned number, const std::string& words) {
    if (number == RC_PATHNOTFOUND &&
        (TooLongForHost(Given(names, 1)) || (!names.name2.empty() && TooLongForHost(Given(names, 2)))))
        return "name too long for the host (3)";
    return words;
}

}  // namespace

std::string ExplainFatal(Call call, const CallNames& names, const FatalError& fatal) {
    // At the library's own failure, 4 is memory that ran out, not handles.
    if (fatal.offset == library_failure_site && fatal.number == RC_TOOMANYFILES)
        return Whole(call, names) + ": out of memory (4)";
    const site_info* site = find_site(fatal.offset);
    const std::string action = site ? Action(call, names, *site) : Whole(call, names);
    return action + ": " + Reason(names, fatal.number, DescribeFatal(fatal.number));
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
    return action + ": " + Reason(names, code, DescribeCode(code));
}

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
