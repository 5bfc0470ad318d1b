// SPDX-License-Identifier: MIT
// The exported boundary of the file-name operations: C arguments in, plain
// C++ functions called, C results out.
#include "frame/operation.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "names/file_exist.h"
#include "names/free_name.h"
#include "names/separate.h"

using kestravo::ShortStr;

extern "C" {

KESTRAVO_API uint8_t KESTRAVO_CALL FILEEXIST(const uint8_t* name) {
    return kestravo::ExportCode([&] { return kestravo::FileExist(ShortStr::CopyFrom(name)); });
}

// After a fatal error in return mode the result is the empty name, the
// answer for "no free name".
KESTRAVO_API void KESTRAVO_CALL GETFREEFILE(uint8_t* result) {
    bool done = kestravo::ExportVoid([&] {
        ShortStr name = kestravo::GetFreeFile();
        kestravo::StoreShortStr(result, kestravo::kShortStrCapacity, name.view());
    });
    if (!done) result[0] = 0;
}

KESTRAVO_API void KESTRAVO_CALL SEPARATEFILENAME(const uint8_t* path, char* drive,
                                   uint8_t* dir, uint16_t dirCap,
                                   uint8_t* name, uint16_t nameCap,
                                   uint8_t* ext, uint16_t extCap) {
    kestravo::ExportVoid([&] {
        kestravo::SeparateFileName(ShortStr::CopyFrom(path), *drive, dir, dirCap, name, nameCap,
                                   ext, extCap);
    });
}

}  // extern "C"
