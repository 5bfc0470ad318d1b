// SPDX-License-Identifier: MIT
// The location offsets of every CheckIo and CheckStackRoom site in the
// library. The fatal error message names the site that failed as
// 0001:OOOO; each site has its own fixed number. Numbers are grouped by the
// operation that holds the check; never renumber a released site: callers
// see them in kestravo_last_fatal and docs/api.md lists them per operation.
// The public table of them, with the step each one checks and the file it
// concerns, is kestravo::check_sites in include/kestravo.hpp; the C++
// header and the tool take their words from it, and a test holds the two
// lists to each other.
#pragma once

#include <cstdint>

namespace kestravo::site {

// Operation entries (CheckStackRoom).
inline constexpr uint16_t kEnterInit = 0x0010;
inline constexpr uint16_t kEnterVersion = 0x0011;
inline constexpr uint16_t kEnterWep = 0x0012;
inline constexpr uint16_t kEnterFileExist = 0x0013;
inline constexpr uint16_t kEnterGetFreeFile = 0x0014;
inline constexpr uint16_t kEnterSeparate = 0x0015;
inline constexpr uint16_t kEnterGetFileInfo = 0x0016;
inline constexpr uint16_t kEnterSetFileInfo = 0x0017;
inline constexpr uint16_t kEnterCopyFile = 0x0018;
inline constexpr uint16_t kEnterRenameFile = 0x0019;
inline constexpr uint16_t kEnterCompareFile = 0x001A;
inline constexpr uint16_t kEnterOpenCompare = 0x001B;
inline constexpr uint16_t kEnterCheckCompareAttr = 0x001C;
inline constexpr uint16_t kEnterCompareErrNum = 0x001D;
inline constexpr uint16_t kEnterCompareErrRec = 0x001E;
inline constexpr uint16_t kEnterCloseCompare = 0x001F;
inline constexpr uint16_t kEnterReadRecords = 0x0020;

// Any operation: the standard library failed inside it (memory ran out,
// error 4; anything else it reports by exception, error 31). The boundary
// ends the operation there as at any other check.
inline constexpr uint16_t kLibraryFailure = 0x0030;

// FILEEXIST.
inline constexpr uint16_t kFileExistClose = 0x0100;

// GETFILEINFO / SETFILEINFO.
inline constexpr uint16_t kGetInfoOpen = 0x0200;
inline constexpr uint16_t kGetInfoSize = 0x0201;
inline constexpr uint16_t kGetInfoClose = 0x0202;
inline constexpr uint16_t kSetInfoOpen = 0x0210;
inline constexpr uint16_t kSetInfoClose = 0x0211;

// COPYFILE / RENAMEFILE.
inline constexpr uint16_t kCopyOpenSource = 0x0300;
inline constexpr uint16_t kCopyCreateDest = 0x0301;
inline constexpr uint16_t kCopyRead = 0x0302;
inline constexpr uint16_t kCopyWrite = 0x0303;
inline constexpr uint16_t kCopyCloseSource = 0x0304;
inline constexpr uint16_t kCopyCloseDest = 0x0305;
inline constexpr uint16_t kRenameErase = 0x0310;

// COMPAREFILE.
inline constexpr uint16_t kCompareCreateResult = 0x0400;
inline constexpr uint16_t kCompareWriteSignature = 0x0401;
inline constexpr uint16_t kCompareWriteSizeFlag = 0x0402;
inline constexpr uint16_t kCompareWriteAttrFlag = 0x0403;
inline constexpr uint16_t kCompareWriteTimeFlag = 0x0404;
inline constexpr uint16_t kCompareOpenFirst = 0x0405;
inline constexpr uint16_t kCompareOpenSecond = 0x0406;
inline constexpr uint16_t kCompareWriteCount = 0x0407;
inline constexpr uint16_t kCompareReadFirst = 0x0408;
inline constexpr uint16_t kCompareReadSecond = 0x0409;
// 0x040A is held back: no check has it.
inline constexpr uint16_t kCompareWriteRecord = 0x040B;
inline constexpr uint16_t kCompareSeekCount = 0x040C;
inline constexpr uint16_t kComparePatchCount = 0x040D;
inline constexpr uint16_t kCompareCloseFirst = 0x040E;
inline constexpr uint16_t kCompareCloseSecond = 0x040F;
inline constexpr uint16_t kCompareCloseResult = 0x0410;
inline constexpr uint16_t kCompareSizeOpen = 0x0411;
inline constexpr uint16_t kCompareSizeClose = 0x0412;
inline constexpr uint16_t kCompareSizeQuery = 0x0413;

// The compare result reader.
inline constexpr uint16_t kOpenCompareOpen = 0x0500;
inline constexpr uint16_t kOpenCompareRead = 0x0501;
inline constexpr uint16_t kOpenCompareCloseShort = 0x0502;
inline constexpr uint16_t kOpenCompareCloseBad = 0x0503;
inline constexpr uint16_t kCheckAttrSeek = 0x0510;
inline constexpr uint16_t kCloseCompareClose = 0x0520;

}  // namespace kestravo::site
