// SPDX-License-Identifier: MIT
#include "compare/reader.h"

#include <cstring>
#include <string_view>

#include "compare/result_format.h"
#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/stack_room.h"

namespace kestravo {

namespace fmt = result_format;

// The record's file stays open in info.FileVar on success, positioned just
// past the signature. A file that is no compare result file is closed again.
uint8_t OpenCompareFile(FILEINFO& info) {
    CheckStackRoom(fmt::kSignatureSize + sizeof(uint16_t), site::kEnterOpenCompare);
    AssignName(info.FileVar,
               std::string_view(reinterpret_cast<const char*>(info.Name + 1), info.Name[0]));
    // Read only: a result file that may not be written (read-only, another
    // user's, on a read-only mount) is read all the same.
    OpenForReading(info.FileVar, 1);
    // The file outlives this call, in the caller's record.
    KeepOpenAfterOperation(info.FileVar);
    CheckIo(site::kOpenCompareOpen);
    uint8_t signature[fmt::kSignatureSize];
    uint16_t got = 0;
    ReadBlock(info.FileVar, signature, fmt::kSignatureSize, &got);
    CheckIo(site::kOpenCompareRead);
    if (got != fmt::kSignatureSize) {
        CloseFile(info.FileVar);
        CheckIo(site::kOpenCompareCloseShort);
        return RC_BADSIGNATURE;
    }
    if (!fmt::IsSignature(signature)) {
        CloseFile(info.FileVar);
        CheckIo(site::kOpenCompareCloseBad);
        return RC_BADSIGNATURE;
    }
    return RC_OK;
}

// The three reader operations below get the caller's record by value. The
// copy shares the open file (and its one position) with the caller's record,
// so each of them sets the position itself before it reads.

uint8_t CheckCompareAttr(FILEINFO info, uint16_t& flags) {
    CheckStackRoom(fmt::kFlagCount, site::kEnterCheckCompareAttr);
    SeekTo(info.FileVar, fmt::kFlagsOffset);
    CheckIo(site::kCheckAttrSeek);
    uint8_t bytes[fmt::kFlagCount];
    ReadBlock(info.FileVar, bytes, fmt::kFlagCount, nullptr);
    if (LastIoResult() != 0) return 0;
    // Only a flag byte of CMP_SAME means "equal"; any other value, not just
    // CMP_DIFF, means "different".
    static constexpr uint16_t kBits[fmt::kFlagCount] = {CMPATTR_SIZE, CMPATTR_ATTR, CMPATTR_TIME};
    uint16_t value = 0;
    for (uint32_t k = 0; k < fmt::kFlagCount; ++k) {
        if (bytes[k] == CMP_SAME) value |= kBits[k];
    }
    flags = value;
    return 1;
}

// A failed positioning gives its code in the count's place (103 for a record
// that is not open). A count that cannot be read whole gives the bytes that
// were read as its low-order bytes, zeros above them (0 when none could be
// read); no pending I/O result outlives the call either way.
int32_t GetCompareErrNum(FILEINFO info) {
    CheckStackRoom(fmt::kCountSize, site::kEnterCompareErrNum);
    SeekTo(info.FileVar, fmt::kCountOffset);
    uint16_t code = LastIoResult();
    if (code != 0) return code;
    uint8_t bytes[fmt::kCountSize] = {};
    ReadBlock(info.FileVar, bytes, fmt::kCountSize, nullptr);
    (void)LastIoResult();
    return static_cast<int32_t>(fmt::GetLe32(bytes));
}

// Record index (from 0) straight into rec. An index past the last record
// reads short and gives RC_DISKREAD, with rec holding whatever bytes were
// there in its first places. A negative index, and one whose record lies
// beyond the reach of 32-bit positioning, name no record: RC_DISKREAD at
// once, nothing read, rec unchanged.
uint8_t GetCompareErrRec(FILEINFO info, int32_t index, uint8_t* rec) {
    CheckStackRoom(0, site::kEnterCompareErrRec);
    if (index < 0 || index > fmt::kLastReachableRecord) return RC_DISKREAD;
    SeekTo(info.FileVar, static_cast<uint32_t>(fmt::RecordOffset(index)));
    ReadBlock(info.FileVar, rec, fmt::kRecordSize, nullptr);
    // The read's code when it failed, else that of a failed positioning.
    return static_cast<uint8_t>(LastIoResult() & 0xFF);
}

void CloseCompareFile(FILEINFO info) {
    CheckStackRoom(0, site::kEnterCloseCompare);
    CloseFile(info.FileVar);
    CheckIo(site::kCloseCompareClose);
}

}  // namespace kestravo
