// SPDX-License-Identifier: MIT
#include "compare/read_records.h"

#include "compare/result_format.h"
#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/stack_room.h"
#include "kestravo_ext.h"

namespace kestravo {

namespace {

namespace fmt = result_format;

// Records per read: one transfer moves at most 65535 bytes.
constexpr int32_t kRecordsPerRead = 0xFFFF / fmt::kRecordSize / 8 * 8;  // 10920

}  // namespace

uint8_t ReadRecords(FILEINFO info, int32_t first, int32_t count, uint8_t* out, int32_t& got) {
    CheckStackRoom(0, site::kEnterReadRecords);
    got = 0;
    if (count < 0 || (count > 0 && out == nullptr)) return RC_INVALIDPARAM;
    if (count == 0) return RC_OK;
    // GETCOMPAREERRREC's answer for an index that names no record it can
    // reach: nothing read.
    if (first < 0 || first > fmt::kLastReachableRecord) return RC_DISKREAD;
    int64_t wanted = count;
    if (wanted > fmt::kLastReachableRecord - first + 1) wanted = fmt::kLastReachableRecord - first + 1;

    FileControlBlock& block = info.FileVar;
    SeekTo(block, static_cast<uint32_t>(fmt::RecordOffset(first)));
    if (uint16_t code = LastIoResult(); code != 0) return static_cast<uint8_t>(code & 0xFF);

    int64_t done = 0;
    uint16_t failure = 0;
    while (done < wanted) {
        int64_t chunk = wanted - done < kRecordsPerRead ? wanted - done : kRecordsPerRead;
        auto bytes = static_cast<uint16_t>(chunk * fmt::kRecordSize);
        uint16_t transferred = 0;
        ReadBlock(block, out + done * fmt::kRecordSize, bytes, &transferred);
        failure = LastIoResult();
        if (failure != 0) break;
        done += transferred / fmt::kRecordSize;
        if (transferred < bytes) break;  // the end of the file
    }
    got = static_cast<int32_t>(done);
    if (done > 0) return RC_OK;
    // Not even the first record whole: GETCOMPAREERRREC's code for it, the
    // read's failure or a short read.
    return static_cast<uint8_t>((failure != 0 ? failure : RC_DISKREAD) & 0xFF);
}

}  // namespace kestravo
