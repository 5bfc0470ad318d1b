// SPDX-License-Identifier: MIT
// The operations that the fault tables (tests/compare/fault_table_test.cpp,
// tests/memory/out_of_memory_test.cpp) run row by row, each on the same kind
// of tree: "src.txt", a read-only, hidden source; "two.txt", a file that
// differs from it; "RESULT", a complete compare result file; "dst.txt" the
// destination of a copy or a move.
#pragma once

#include <cstring>
#include <ostream>
#include <string>

#include "frame/short_str.h"
#include "kestravo.h"

namespace kestravo::testing {

enum class Op { Probe, Info, SetInfo, Copy, Move, MoveByCopy, Compare, ReadBack, FreeName, MapDrive };

// The row's operation as failure messages name it.
inline const char* OpTitle(Op op) {
    switch (op) {
        case Op::Probe: return "FILEEXIST";
        case Op::Info: return "GETFILEINFO";
        case Op::SetInfo: return "SETFILEINFO";
        case Op::Copy: return "COPYFILE";
        case Op::Move: return "RENAMEFILE";
        case Op::MoveByCopy: return "RENAMEFILE across file systems";
        case Op::Compare: return "COMPAREFILE";
        case Op::ReadBack: return "the reader (OPENCOMPAREFILE first)";
        case Op::FreeName: return "GETFREEFILE";
        case Op::MapDrive: return "kestravo_map_drive";
    }
    return "?";
}

// The row's operation in a test's name.
inline std::string OpTestName(Op op) {
    switch (op) {
        case Op::Probe: return "FileExist";
        case Op::Info: return "GetFileInfo";
        case Op::SetInfo: return "SetFileInfo";
        case Op::Copy: return "CopyFile";
        case Op::Move: return "RenameFile";
        case Op::MoveByCopy: return "RenameFileAcrossFileSystems";
        case Op::Compare: return "CompareFile";
        case Op::ReadBack: return "ReadBack";
        case Op::FreeName: return "GetFreeFile";
        case Op::MapDrive: return "MapDrive";
    }
    return "Unknown";
}

// The record GETFILEINFO, SETFILEINFO and OPENCOMPAREFILE are given: name in
// Name, and what SETFILEINFO applies (archive and hidden, 2001-02-03 00:00:00).
inline FILEINFO InfoRecord(const char* name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    info.Attr = ATTR_ARCHIVE | ATTR_HIDDEN;
    info.Time = 0x2A430000;
    return info;
}

}  // namespace kestravo::testing
