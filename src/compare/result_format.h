// SPDX-License-Identifier: MIT
// The layout of a compare result file, in one place. Callers keep these files
// and read them back, so every offset and width here is fixed for good:
//
//   offset  0  12 bytes  signature "Compfilev1.0" (no length byte, no NUL)
//   offset 12   1 byte   size flag   CMP_SAME (0) or CMP_DIFF (1)
//   offset 13   1 byte   attr flag
//   offset 14   1 byte   time flag
//   offset 15   4 bytes  difference count, signed, little-endian
//   offset 19   6 bytes  per difference: position (1-based, signed 32-bit,
//                        little-endian), byte of the first file, byte of the
//                        second file
//
// Record k starts at 19 + 6k; a complete file is exactly 19 + 6 * count bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestravo::result_format {

inline constexpr char kSignature[] = "Compfilev1.0";
inline constexpr size_t kSignatureSize = 12;
static_assert(sizeof kSignature == kSignatureSize + 1);

inline constexpr uint32_t kFlagsOffset = 12;
inline constexpr uint32_t kFlagCount = 3;
inline constexpr uint32_t kCountOffset = 15;
inline constexpr uint32_t kCountSize = 4;
inline constexpr uint32_t kHeaderSize = 19;
inline constexpr uint32_t kRecordSize = 6;

static_assert(kSignatureSize == kFlagsOffset);
static_assert(kFlagsOffset + kFlagCount == kCountOffset);
static_assert(kCountOffset + kCountSize == kHeaderSize);

inline void PutLe32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetLe32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// One difference record into its 6 bytes.
inline void EncodeRecord(uint8_t* out, uint32_t position, uint8_t byte1, uint8_t byte2) {
    PutLe32(out, position);
    out[4] = byte1;
    out[5] = byte2;
}

inline bool IsSignature(const uint8_t* bytes) {
    return std::memcmp(bytes, kSignature, kSignatureSize) == 0;
}

// The byte offset of record index (from 0).
inline uint64_t RecordOffset(int64_t index) {
    return kHeaderSize + static_cast<uint64_t>(index) * kRecordSize;
}

// The file layer positions with a 32-bit offset (SeekTo): a record that
// starts at or beyond 4 GiB cannot be reached, and a wrapped offset would
// read another part of the file and report it as the record. The last record
// number the reader reaches; an index beyond it names no record.
inline constexpr int64_t kLastReachableRecord = (int64_t{0xFFFFFFFF} - kHeaderSize) / kRecordSize;
static_assert(kHeaderSize + kLastReachableRecord * kRecordSize <= 0xFFFFFFFFu);
static_assert(kHeaderSize + (kLastReachableRecord + 1) * kRecordSize > 0xFFFFFFFFu);

}  // namespace kestravo::result_format
