// SPDX-License-Identifier: MIT
#include "fileinfo/copy_file.h"

#include <cstdint>

#include "fileinfo/file_info.h"
#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/short_str.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "names/file_exist.h"
#include "names/operand.h"

namespace kestravo {

namespace {

constexpr uint16_t kBlockSize = 8192;

// The block loop's frame: the copy buffer and the two counts.
constexpr size_t kBlockStorage = kBlockSize + 2 * sizeof(uint16_t);
// The copy's frame: both prepared names (their records included), the result
// and the block loop below it.
constexpr size_t kCopyStorage = 2 * sizeof(FileOperand) + sizeof(uint8_t) + kBlockStorage;
// RENAMEFILE's own: the name its copy read and the block for the erase.
constexpr size_t kRenameStorage = sizeof(ShortStr) + sizeof(FileControlBlock);

// Copy from the current position of one open file to the other, one read and
// one write per block, until a read finds nothing left or a write comes
// short. The loop goes by what the reads deliver, never by a size, so files
// too big for a FILEINFO Size are copied whole. Both transfers take a count
// out, so a short one shows in the counts only and never as a pending code.
[[gnu::noinline]] uint8_t CopyBlocks(FileControlBlock& from, FileControlBlock& to) {
    // Aligned to a cache line: the kernel copies to and from a buffer at an
    // 8- or 16-byte boundary at half the speed (measured on x86-64).
    alignas(64) uint8_t buffer[kBlockSize];
    uint16_t bytesRead = 0;
    uint16_t bytesWritten = 0;
    do {
        ReadBlock(from, buffer, kBlockSize, &bytesRead);
        CheckIo(site::kCopyRead);
        // A read of 0 bytes at the end is followed by a write of 0 bytes,
        // which makes no call at all.
        WriteBlock(to, buffer, bytesRead, &bytesWritten);
        CheckIo(site::kCopyWrite);
    } while (bytesRead != 0 && bytesWritten == bytesRead);
    return bytesWritten == bytesRead ? RC_OK : RC_SHORTWRITE;
}

// COPYFILE's steps. The normalised paths decide sameness; all file work uses
// the fully resolved names, so the copy is made exactly under the name the
// caller gave (never under an upper-cased or dot-stripped form), and the
// source is the very file the caller named. readFrom receives the resolved
// source name when the copy went ahead, for RENAMEFILE's erase.
[[gnu::noinline]] uint8_t Copy(const ShortStr& sourceName, const ShortStr& destinationName,
                               ShortStr& readFrom) {
    FileOperand source;
    FileOperand destination;
    PrepareOperand(sourceName, source);
    PrepareOperand(destinationName, destination);

    // Equal normalised paths: one file, and nothing is probed or touched.
    if (source.normalised == destination.normalised) return RC_SAMEFILE;
    // A name that does not resolve into one the file layer binds whole would
    // reach some other file, or none: refuse it before any file work.
    if (source.code != RC_OK) return source.code;
    if (destination.code != RC_OK) return destination.code;
    // Two spellings of one file (a "..", a link, a case the text missed):
    // creating the destination would cut the source to length 0.
    if (SameFile(source, destination)) return RC_SAMEFILE;

    FILEINFO& info = source.record;
    StoreShortStr(info.Name, kShortStrCapacity, source.resolved.view());
    // Saves the source's attributes, size and time stamp and leaves it as it
    // was. It never answers RC_ACCESSDENIED, so only RC_OK goes on.
    uint8_t result = GetFileInfo(info);
    if (result != RC_OK) return result;

    AssignName(info.FileVar, source.resolved.view());
    SetAttributes(info.FileVar, ATTR_ARCHIVE);
    OpenExisting(info.FileVar, 1);
    CheckIo(site::kCopyOpenSource);

    // A destination that is there but may not be written (read-only) is
    // made writable so that the create can truncate it. Any other answer,
    // a missing directory included, is left to the create.
    FileControlBlock& target = destination.record.FileVar;
    if (FileExist(destination.resolved) == RC_ACCESSDENIED) {
        AssignName(target, destination.resolved.view());
        SetAttributes(target, ATTR_ARCHIVE);
    }
    AssignName(target, destination.resolved.view());
    CreateTruncate(target, 1);
    CheckIo(site::kCopyCreateDest);

    result = CopyBlocks(info.FileVar, target);

    CloseFile(info.FileVar);
    CheckIo(site::kCopyCloseSource);
    CloseFile(target);
    CheckIo(site::kCopyCloseDest);

    // The source gets back its own attributes and stamp (a stamp that already
    // matches leaves the file untouched, so its modification time stays as it
    // was to the nanosecond); then the copy gets the same. Their results are
    // not ours: the copy's result stands.
    (void)SetFileInfo(info);
    StoreShortStr(info.Name, kShortStrCapacity, destination.resolved.view());
    (void)SetFileInfo(info);

    readFrom = source.resolved;
    return result;
}

}  // namespace

uint8_t CopyFile(const ShortStr& source, const ShortStr& destination) {
    CheckStackRoom(sizeof(ShortStr) + kCopyStorage, site::kEnterCopyFile);
    ShortStr readFrom;
    return Copy(source, destination, readFrom);
}

uint8_t RenameFile(const ShortStr& source, const ShortStr& destination) {
    CheckStackRoom(kRenameStorage + kCopyStorage, site::kEnterRenameFile);
    ShortStr readFrom;
    uint8_t result = Copy(source, destination, readFrom);
    if (result == RC_OK) {
        // Erase the very file the copy read, only after a complete copy.
        // Only when the erase is refused (a read-only source) is the source
        // set to archive alone and erased again: a symbolic link is erased
        // at the first try, and the file behind it, which stays, keeps its
        // attributes. Nothing is pending here, so the code is the erase's.
        FileControlBlock eraser;
        AssignName(eraser, readFrom.view());
        EraseFile(eraser);
        if (LastIoResult() != 0) {
            SetAttributes(eraser, ATTR_ARCHIVE);
            EraseFile(eraser);
        }
        CheckIo(site::kRenameErase);
    }
    return result;
}

}  // namespace kestravo
