// SPDX-License-Identifier: MIT
// The exported boundary of the comparison and of the compare result reader.
#include <cstring>

#include "compare/compare_file.h"
#include "compare/read_records.h"
#include "compare/reader.h"
#include "frame/operation.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "kestravo_ext.h"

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

KESTRAVO_API uint8_t KESTRAVO_CALL COMPAREFILE(const uint8_t* file1, const uint8_t* file2,
                                 uint8_t* resultName, uint16_t resultCap) {
    // Both names are copied before CompareFile starts, so its late write to resultName cannot
    // alter the names it is working with.
    return kestravo::ExportCode([&] {
        return kestravo::CompareFile(ShortStr::CopyFrom(file1), ShortStr::CopyFrom(file2),
                                     resultName, resultCap);
    });
}

KESTRAVO_API uint8_t KESTRAVO_CALL OPENCOMPAREFILE(FILEINFO* info) {
    // The caller's own record is passed, not a copy, because the file opened in its FileVar must
    // stay usable for the later reader calls.
    uint8_t code = kestravo::ExportCode([&] { return kestravo::OpenCompareFile(*info); });
    // A fatal error in return mode closed the file the record had opened.
    kestravo::ForgetClosedHandle(info->FileVar);
    return code;
}

KESTRAVO_API uint8_t KESTRAVO_CALL CHECKCOMPAREATTR(const FILEINFO* info, uint16_t* flags) {
    // A result of 0 means flags was not written: CheckCompareAttr stores it only just before
    // returning 1.
    return kestravo::Export(uint8_t{0}, [&] {
        return kestravo::CheckCompareAttr(CopyRecord(info), *flags);
    });
}

KESTRAVO_API int32_t KESTRAVO_CALL GETCOMPAREERRNUM(const FILEINFO* info) {
    // The fallback -1 cannot be confused with a failed seek, whose code comes back as a
    // non-negative number.
    return kestravo::Export(int32_t{-1}, [&] {
        return kestravo::GetCompareErrNum(CopyRecord(info));
    });
}

KESTRAVO_API uint8_t KESTRAVO_CALL GETCOMPAREERRREC(const FILEINFO* info, int32_t index, uint8_t rec[6]) {
    return kestravo::ExportCode([&] {
        return kestravo::GetCompareErrRec(CopyRecord(info), index, rec);
    });
}

KESTRAVO_API void KESTRAVO_CALL CLOSECOMPAREFILE(const FILEINFO* info) {
    // Only the copy's FileVar goes through the close; the caller's const record stays as it was
    // and must not be used for reading afterwards.
    kestravo::ExportVoid([&] { kestravo::CloseCompareFile(CopyRecord(info)); });
}

KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_read_records(const FILEINFO* info, int32_t first, int32_t count,
                                           DIFFREC* out, int32_t* got) {
    // Set here because ReadRecords checks the stack before it clears its count.
    int32_t stored = 0;
    uint8_t code = kestravo::ExportCode([&] {
        return kestravo::ReadRecords(CopyRecord(info), first, count,
                                     reinterpret_cast<uint8_t*>(out), stored);
    });
    // RC_OK may come with fewer records than asked: with 10 in the file, first 8 and count 5 store
    // 2.
    if (got != nullptr) *got = stored;
    return code;
}

}  // extern "C"
