// SPDX-License-Identifier: MIT
#include "names/file_exist.h"

#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/stack_room.h"

namespace kestravo {

namespace {

bool NamesNoFile(const ShortStr& name) { return name.length() == 0 || name.view()[0] == '\0'; }

}  // namespace

uint8_t FileExist(const ShortStr& name) {
    CheckStackRoom(sizeof(FileControlBlock) + sizeof(ShortStr), site::kEnterFileExist);
    if (NamesNoFile(name)) return RC_FILENOTFOUND;
    FileControlBlock probe;
    AssignName(probe, name.view());
    OpenExisting(probe, 128);
    // The open leaves a code only when it fails, so this is the open's own
    // code as long as nothing was pending before.
    auto code = static_cast<uint8_t>(LastIoResult() & 0xFF);
    if (code == 0) {
        CloseFile(probe);
        CheckIo(site::kFileExistClose);
    }
    return code;
}

uint8_t ProbeAndHold(const ShortStr& name, HoldFor use, FileControlBlock& held) {
    CheckStackRoom(sizeof(FileControlBlock) + sizeof(ShortStr), site::kEnterFileExist);
    AssignName(held, name.view());
    if (NamesNoFile(name)) return RC_FILENOTFOUND;
    if (use == HoldFor::Reading) {
        OpenForReading(held, 1);
    } else {
        OpenToChange(held, 1);
    }
    return static_cast<uint8_t>(LastIoResult() & 0xFF);
}

}  // namespace kestravo
