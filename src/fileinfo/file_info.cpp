// SPDX-License-Identifier: MIT
#include "fileinfo/file_info.h"

#include <cstdint>
#include <cstring>

#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/short_str.h"
#include "frame/stack_room.h"
#include "names/file_exist.h"

namespace kestravo {

namespace {

// SETFILEINFO's own copy of the record and of its name, and the probe's block.
constexpr size_t kSetInfoStorage = sizeof(FILEINFO) + sizeof(ShortStr) + sizeof(FileControlBlock);

// The file is opened for reading only: setting a time stamp on an open file
// needs no write access, so a read-only file needs no clearing of its
// attributes first, and the attributes are applied once, last. The open
// still fails where an open for reading and writing would, once the
// read-only attribute were cleared: a file the caller may not change
// (another user's, one on a read-only mount) ends at the open's check.
[[gnu::noinline]] uint8_t ApplyInfo(const FILEINFO& info) {
    FILEINFO copy;
    std::memcpy(&copy, &info, sizeof copy);
    const ShortStr name = ShortStr::CopyFrom(copy.Name);

    FileControlBlock held;
    uint8_t code = ProbeAndHold(name, HoldFor::Changing, held);
    if (!FilePresent(code)) return code;

    // A probe that opened the file leaves it open, and the caller may change
    // it: that is the open the stamp needs.
    AssignName(copy.FileVar, name.view());
    if (code == RC_OK) {
        copy.FileVar = held;
    } else {
        OpenToChange(copy.FileVar, 1);
    }
    CheckIo(site::kSetInfoOpen);
    SetFileStamp(copy.FileVar, copy.Time);
    CloseFile(copy.FileVar);
    CheckIo(site::kSetInfoClose);
    AssignName(copy.FileVar, name.view());
    SetAttributes(copy.FileVar, copy.Attr);
    return RC_OK;
}

// What the caller of GETFILEINFO does with the file next.
enum class InfoUse {
    Report,  // nothing: the exported operation
    Read,    // reads it: a file that cannot be opened for reading is fatal
    Hold,    // reads it through the open left in the record
};

// Reading a file's properties changes nothing about it: it is opened for
// reading only, and its attributes are only read.
[[gnu::noinline]] uint8_t ReadInfo(FILEINFO& info, InfoUse use) {
    const ShortStr name = ShortStr::CopyFrom(info.Name);

    // Nothing of the record is written before the probe has let us go on.
    FileControlBlock held;
    uint8_t code = ProbeAndHold(name, HoldFor::Reading, held);
    if (!FilePresent(code)) return code;

    AssignName(info.FileVar, name.view());
    // Attr, Size and Time are packed fields: read into locals, store after.
    uint16_t attr = 0;
    GetAttributes(info.FileVar, attr);
    info.Attr = attr;
    // A probe that opened the file leaves it open for reading: that is the
    // open the size and the stamp need.
    if (code == RC_OK) {
        info.FileVar = held;
    } else {
        OpenForReading(info.FileVar, 1);
    }
    // The probe took every pending code, so one here is the open's. A
    // regular file that is there but may not be read (mode 000, another
    // user's private file) refuses the open; its size and stamp are in its
    // status all the same, and GETFILEINFO answers with them. Anything that
    // is no regular file is refused by the status as by the open.
    if (use == InfoUse::Report && State().PendingIoResult == RC_ACCESSDENIED) {
        (void)LastIoResult();
        uint64_t bytes = 0;
        uint32_t stamp = 0;
        SizeAndStampByName(info.FileVar, bytes, stamp);
        CheckIo(site::kGetInfoOpen);
        info.Size = SizeField(bytes);
        info.Time = stamp;
        AssignName(info.FileVar, name.view());
        return RC_OK;
    }
    CheckIo(site::kGetInfoOpen);
    info.Size = SizeField(FileBytesOf(info.FileVar));
    CheckIo(site::kGetInfoSize);
    uint32_t stamp = 0;
    GetFileStamp(info.FileVar, stamp);
    info.Time = stamp;
    if (use == InfoUse::Hold) return RC_OK;
    CloseFile(info.FileVar);
    CheckIo(site::kGetInfoClose);
    AssignName(info.FileVar, name.view());
    return RC_OK;
}

}  // namespace

uint8_t GetFileInfo(FILEINFO& info) {
    CheckStackRoom(sizeof(ShortStr) + sizeof(FileControlBlock), site::kEnterGetFileInfo);
    return ReadInfo(info, InfoUse::Report);
}

uint8_t GetFileInfoToRead(FILEINFO& info) {
    CheckStackRoom(sizeof(ShortStr) + sizeof(FileControlBlock), site::kEnterGetFileInfo);
    return ReadInfo(info, InfoUse::Read);
}

uint8_t GetFileInfoAndHold(FILEINFO& info) {
    CheckStackRoom(sizeof(ShortStr) + sizeof(FileControlBlock), site::kEnterGetFileInfo);
    return ReadInfo(info, InfoUse::Hold);
}

uint8_t SetFileInfo(const FILEINFO& info) {
    CheckStackRoom(kSetInfoStorage, site::kEnterSetFileInfo);
    return ApplyInfo(info);
}

}  // namespace kestravo
