// SPDX-License-Identifier: MIT
// The exported boundary of file information, copy and rename.
#include <cstring>

#include "fileinfo/copy_file.h"
#include "fileinfo/file_info.h"
#include "frame/operation.h"
#include "frame/short_str.h"
#include "kestravo.h"

using kestravo::ShortStr;

extern "C" {

KESTRAVO_API uint8_t KESTRAVO_CALL GETFILEINFO(FILEINFO* info) {
    uint8_t code = kestravo::ExportCode([&] { return kestravo::GetFileInfo(*info); });
    // A fatal error in return mode closed the file the record held open.
    kestravo::ForgetClosedHandle(info->FileVar);
    return code;
}

// The record is passed by value: the operation works on its own copy.
KESTRAVO_API uint8_t KESTRAVO_CALL SETFILEINFO(const FILEINFO* info) {
    return kestravo::ExportCode([&] {
        FILEINFO copy;
        std::memcpy(&copy, info, sizeof copy);
        return kestravo::SetFileInfo(copy);
    });
}

KESTRAVO_API uint8_t KESTRAVO_CALL COPYFILE(const uint8_t* source, const uint8_t* destination) {
    return kestravo::ExportCode([&] {
        return kestravo::CopyFile(ShortStr::CopyFrom(source), ShortStr::CopyFrom(destination));
    });
}

KESTRAVO_API uint8_t KESTRAVO_CALL RENAMEFILE(const uint8_t* source, const uint8_t* destination) {
    return kestravo::ExportCode([&] {
        return kestravo::RenameFile(ShortStr::CopyFrom(source), ShortStr::CopyFrom(destination));
    });
}

}  // extern "C"
