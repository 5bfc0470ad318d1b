// SPDX-License-Identifier: MIT
// The commands over single files and names: copy, move, exists, freename,
// split, info, setinfo and version.
#include <cstdio>
#include <string>

#include "commands.h"
#include "dos_values.h"
#include "kestravo.hpp"

namespace kestravo::tool {

namespace {

// Reads NAME's attributes, size and time stamp; throws on a probe code.
FILEINFO ReadInfo(const std::string& name) {
    FILEINFO info{};
    store(info.Name, name);
    const auto code = static_cast<result>(GETFILEINFO(&info));
    if (code != result::ok) throw error(code, name);
    return info;
}

}  // namespace

int RunCopy(const ParsedArgs& args) {
    const short_str source(args.operands[0]), destination(args.operands[1]);
    const auto code = static_cast<result>(COPYFILE(source.data(), destination.data()));
    if (code != result::ok)
        throw error(code, "cannot copy " + args.operands[0] + " to " + args.operands[1]);
    return kExitSame;
}

int RunMove(const ParsedArgs& args) {
    const short_str source(args.operands[0]), destination(args.operands[1]);
    const auto code = static_cast<result>(RENAMEFILE(source.data(), destination.data()));
    if (code != result::ok)
        throw error(code, "cannot move " + args.operands[0] + " to " + args.operands[1]);
    return kExitSame;
}

int RunExists(const ParsedArgs& args) {
    const short_str name(args.operands[0]);
    const auto code = static_cast<result>(FILEEXIST(name.data()));
    std::printf("%s\n", describe(code).c_str());
    return code == result::ok ? kExitSame : kExitDifferent;
}

int RunFreeName(const ParsedArgs&) {
    short_str name;
    GETFREEFILE(name.data());
    if (name.empty())
        throw std::runtime_error("no free name found in the current directory");
    std::printf("%s\n", name.str().c_str());
    return kExitSame;
}

int RunSplit(const ParsedArgs& args) {
    const short_str path(args.operands[0]);
    char drive = ' ';
    short_str dir, name, ext;
    SEPARATEFILENAME(path.data(), &drive, dir.data(), short_str_capacity, name.data(),
                     short_str_capacity, ext.data(), short_str_capacity);
    // The normalised path: drive, ":", directory, name, "." and extension.
    const std::string full =
        std::string(1, drive) + ":" + dir.str() + name.str() + "." + ext.str();
    std::printf("drive: %c\ndir:   %s\nname:  %s\next:   %s\nfull:  %s\n", drive,
                dir.str().c_str(), name.str().c_str(), ext.str().c_str(), full.c_str());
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
    if (timeText != args.values.end() && !(stamp = ParseStamp(timeText->second)))
        throw UsageError("bad time '" + timeText->second + "' (want YYYY-MM-DDTHH:MM:SS)");

    // SETFILEINFO applies both the attributes and the time stamp of the
    // record, so the record starts from the file's own.
    FILEINFO info = ReadInfo(args.operands[0]);
    if (attr) info.Attr = *attr;
    if (stamp) info.Time = *stamp;
    const auto code = static_cast<result>(SETFILEINFO(&info));
    if (code != result::ok) throw error(code, args.operands[0]);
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
