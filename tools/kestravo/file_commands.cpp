// SPDX-License-Identifier: MIT
// The commands over single files and names: exists, freename, split, info,
// setinfo and version.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "dos_values.h"
#include "failure.h"
#include "json.h"
#include "kestravo.hpp"
#include "messages.h"
#include "names.h"

namespace kestravo::tool {

namespace {

// Reads NAME's attributes, size and time stamp; throws on a probe code.
FILEINFO ReadInfo(const Operand& name) {
    FILEINFO info{};
    store(info.Name, name.library);
    const uint8_t code = GETFILEINFO(&info);
    if (code != RC_OK) ThrowFailed(Call::GetFileInfo, NamesOf(name), code);
    return info;
}

}  // namespace

int RunExists(const ParsedArgs& args) {
    const Operand operand = NameOperand(args.operands[0]);
    const short_str name(operand.library);
    const auto code = static_cast<result>(FILEEXIST(name.data()));
    ThrowIfFatal(Call::FileExist, NamesOf(operand));
    if (args.Has("json")) {
        JsonObject doc;
        doc.Add("name", operand.given).Add("code", int64_t{static_cast<uint8_t>(code)});
        doc.Add("message", message(code));
        std::printf("%s", doc.Document().c_str());
    } else {
        std::printf("%s\n", describe(code).c_str());
    }
    return code == result::ok ? kExitSame : kExitDifferent;
}

int RunFreeName(const ParsedArgs&) {
    short_str name;
    GETFREEFILE(name.data());
    ThrowIfFatal(Call::GetFreeFile, CallNames{});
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
    ThrowIfFatal(Call::SeparateFileName, NamesOf({args.operands[0], args.operands[0]}));
    // The normalised path: drive, ":", directory, name, "." and extension,
    // when it fits the 255 characters of a name. A longer one (a current
    // directory deeper than that) is not shown cut: a cut path would name
    // another file. A directory that fills its 255 characters may itself be
    // cut at its end.
    const std::string full =
        std::string(1, drive) + ":" + dir.str() + name.str() + "." + ext.str();
    const bool dirFull = dir.str().size() == short_str_capacity;
    const bool fullFits = full.size() <= short_str_capacity;
    if (args.Has("json")) {
        JsonObject doc;
        doc.Add("path", args.operands[0]).Add("drive", std::string(1, drive));
        doc.Add("dir", dir.str()).Add("dir_cut", dirFull).Add("name", name.str());
        doc.Add("ext", ext.str());
        doc.Add("full", fullFits ? std::optional(full) : std::nullopt);
        std::printf("%s", doc.Document().c_str());
        return kExitSame;
    }
    std::printf("drive: %c\ndir:   %s%s\nname:  %s\next:   %s\nfull:  %s\n", drive,
                dir.str().c_str(), dirFull ? " (the first 255 characters)" : "",
                name.str().c_str(), ext.str().c_str(),
                fullFits ? full.c_str() : "(longer than 255 characters)");
    return kExitSame;
}

int RunInfo(const ParsedArgs& args) {
    const FILEINFO info = ReadInfo(NameOperand(args.operands[0]));
    const uint16_t attr = info.Attr;
    const int32_t size = info.Size;
    const uint32_t time = info.Time;
    if (args.Has("json")) {
        JsonObject doc;
        doc.Add("name", args.operands[0]).Add("attributes", AttrLetters(attr));
        doc.Add("attr", int64_t{attr}).Add("size", int64_t{size});
        doc.Add("time_stamp", FormatStamp(time)).Add("time", int64_t{time});
        std::printf("%s", doc.Document().c_str());
        return kExitSame;
    }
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
    const Operand operand = NameOperand(args.operands[0]);
    FILEINFO info = ReadInfo(operand);
    if (attr) info.Attr = *attr;
    if (stamp) info.Time = *stamp;
    const uint8_t code = SETFILEINFO(&info);
    if (code != RC_OK) ThrowFailed(Call::SetFileInfo, NamesOf(operand), code);
    return kExitSame;
}

int RunVersion(const ParsedArgs& args) {
    // The GNU form: the version proper after the last space of the first
    // line, then the library's version (as gpg shows its libraries), the
    // copyright, the licence and the warranty.
    const uint32_t version = KESTRAVOVER();
    if (args.Has("json")) {
        JsonObject doc;
        doc.Add("tool", KESTRAVO_TOOL_VERSION);
        doc.Add("library", std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF));
        doc.Add("library_version", int64_t{version});
        std::printf("%s", doc.Document().c_str());
        return kExitSame;
    }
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
