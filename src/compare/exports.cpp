// SPDX-License-Identifier: MIT
// The exported boundary of the comparison and of the compare result reader.
#include <cstring>

#include "compare/compare_file.h"
#include "compare/reader.h"
#include "frame/library_state.h"
#include "frame/short_str.h"
#include "kestravo.h"

using kestravo::ShortStr;

namespace {

// Records passed by value are copied whole before use.
FILEINFO CopyRecord(const FILEINFO* info) {
    FILEINFO copy;
    std::memcpy(&copy, info, sizeof copy);
    return copy;
}

}  // namespace

extern "C" {

KESTRAVO_API uint8_t COMPAREFILE(const uint8_t* file1, const uint8_t* file2,
                                 uint8_t* resultName, uint16_t resultCap) {
    kestravo::ApiLock lock;
    return kestravo::CompareFile(ShortStr::CopyFrom(file1), ShortStr::CopyFrom(file2),
                                 resultName, resultCap);
}

KESTRAVO_API uint8_t OPENCOMPAREFILE(FILEINFO* info) {
    kestravo::ApiLock lock;
    return kestravo::OpenCompareFile(*info);
}

KESTRAVO_API uint8_t CHECKCOMPAREATTR(const FILEINFO* info, uint16_t* flags) {
    kestravo::ApiLock lock;
    return kestravo::CheckCompareAttr(CopyRecord(info), *flags);
}

KESTRAVO_API int32_t GETCOMPAREERRNUM(const FILEINFO* info) {
    kestravo::ApiLock lock;
    return kestravo::GetCompareErrNum(CopyRecord(info));
}

KESTRAVO_API uint8_t GETCOMPAREERRREC(const FILEINFO* info, int32_t index, uint8_t rec[6]) {
    kestravo::ApiLock lock;
    return kestravo::GetCompareErrRec(CopyRecord(info), index, rec);
}

KESTRAVO_API void CLOSECOMPAREFILE(const FILEINFO* info) {
    kestravo::ApiLock lock;
    kestravo::CloseCompareFile(CopyRecord(info));
}

}  // extern "C"
