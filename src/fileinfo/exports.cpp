// SPDX-License-Identifier: MIT
// The exported boundary of file information, copy and rename.
#include <cstring>

#include "fileinfo/copy_file.h"
#include "fileinfo/file_info.h"
#include "frame/library_state.h"
#include "frame/short_str.h"
#include "kestravo.h"

using kestravo::ShortStr;

extern "C" {

KESTRAVO_API uint8_t GETFILEINFO(FILEINFO* info) {
    kestravo::ApiLock lock;
    return kestravo::GetFileInfo(*info);
}

// The record is passed by value: the operation works on its own copy.
KESTRAVO_API uint8_t SETFILEINFO(const FILEINFO* info) {
    kestravo::ApiLock lock;
    FILEINFO copy;
    std::memcpy(&copy, info, sizeof copy);
    return kestravo::SetFileInfo(copy);
}

KESTRAVO_API uint8_t COPYFILE(const uint8_t* source, const uint8_t* destination) {
    kestravo::ApiLock lock;
    return kestravo::CopyFile(ShortStr::CopyFrom(source), ShortStr::CopyFrom(destination));
}

KESTRAVO_API uint8_t RENAMEFILE(const uint8_t* source, const uint8_t* destination) {
    kestravo::ApiLock lock;
    return kestravo::RenameFile(ShortStr::CopyFrom(source), ShortStr::CopyFrom(destination));
}

}  // extern "C"
