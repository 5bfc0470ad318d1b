// SPDX-License-Identifier: MIT
// COMPAREFILE: compares two files byte by byte into a new compare result file
// (layout: compare/result_format.h) made exclusively under a free name in the
// current directory.
//
// Results: RC_OK, with the result file's full path stored into resultName
// (capacity resultCap); RC_SAMECOMPARE when both names are one file;
// RC_PATHNOTFOUND for a name that cannot be used as given; a probe code other
// than RC_OK and RC_ACCESSDENIED (the first file's before the second's);
// RC_FILETOOLARGE when a file has 2 GiB or more. resultName is written only
// on success. Every other failure ends in RunError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/short_str.h"

namespace kestravo {

// Both compared files are read in chunks of this many bytes (fewer when the
// files are shorter), into two buffers allocated for the call.
inline constexpr size_t kCompareChunk = 256 * 1024;

uint8_t CompareFile(const ShortStr& file1, const ShortStr& file2,
                    uint8_t* resultName, uint16_t resultCap);

}  // namespace kestravo
