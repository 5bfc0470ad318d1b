// SPDX-License-Identifier: MIT
#include "fileinfo/copy_file.h"

#include <cstdint>
#include <exception>

#include "fileinfo/file_info.h"
#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/short_str.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "names/file_exist.h"
#include "names/operand.h"

namespace kestravo {

namespace {

// The host's copy keeps its small buffer on the stack (its large one on
// the heap): room for it below the copy's frame.
constexpr size_t kHostCopyStorage = 8192 + 256;
// The copy's frame: both prepared names (their records included), the
// source's status, the result and the host's copy below it.
constexpr size_t kCopyStorage = 2 * sizeof(FileOperand) + sizeof(host::FileState) + sizeof(uint8_t) +
                                kHostCopyStorage;
// RENAMEFILE's own: what it learns from its copy and the block for the erase.
constexpr size_t kRenameStorage = 2 * sizeof(ShortStr) + 3 * sizeof(host::FileState) +
                                  2 * sizeof(FileControlBlock);
// The private copy's frame: its name and its two blocks.
constexpr size_t kPublishStorage = sizeof(ShortStr) + 2 * sizeof(FileControlBlock);

// Copy the whole source into the new destination, in the host's fastest
// way (shared extents, the kernel's copy, large transfers; holes kept).
// The copy goes by the source's size at the start, never by the FILEINFO
// Size, so files too big for that field are copied whole. A short write (a
// full disk, a size limit) ends it with RC_SHORTWRITE and what was written
// kept; a failed read or write ends the caller at that transfer's check.
[[gnu::noinline]] uint8_t CopyWhole(FileControlBlock& from, FileControlBlock& to) {
    switch (CopyContents(from, to)) {
        case CopyEnd::Whole:
            return RC_OK;
        case CopyEnd::ShortWrite:
            return RC_SHORTWRITE;
        case CopyEnd::ReadFailed:
            CheckIo(site::kCopyRead);
            break;
        case CopyEnd::WriteFailed:
            CheckIo(site::kCopyWrite);
            break;
    }
    return RC_OK;
}

// What RENAMEFILE learns from the copy it makes: whether the file went over
// in one step, and else which file was read and whether it stayed as it was.
struct MoveWork {
    bool inOneStep = false;
    ShortStr readFrom;          // the source name, as the caller gave it
    host::FileState atOpen{};   // the source as the copy opened it
    bool unchanged = false;     // and as it was when the copy had read it all
    bool published = false;     // the copy was made aside and renamed into place
    host::FileState copy{};     // the copy as it was put in place
};

// A copy as it was put in place and as it is now: the same file, unchanged
// (its change time moves with the rename itself).
bool SameCopy(const host::FileState& a, const host::FileState& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

// A move that copies makes its copy under a private name beside the
// destination and renames it into place once it is whole, with its time
// and attributes: the destination is at every instant one whole file, the
// old one or this copy, also while another move writes onto the same name.
// A copy that comes short is erased and the destination left as it was
// (RC_SHORTWRITE). False when the copy cannot be made that way (no private
// name fits, the directory refuses the new file, or the destination is one
// that a rename would not end like a copy onto it: a link, a file with
// other links); nothing is left behind then, and the caller copies onto the
// destination itself.
[[gnu::noinline]] bool CopyAndPublish(FILEINFO& info, const ShortStr& destination, bool started,
                                      const host::FileState& atStart, MoveWork& move, uint8_t& result) {
    ShortStr privateName;
    FileControlBlock made;
    bool created = false;
    for (int tries = 0; tries < 4 && !created; ++tries) {
        if (!PrivateNameBeside(destination.view(), privateName)) return false;
        AssignName(made, privateName.view());
        // A file the operation made: a fatal error from here on removes it.
        CreateNew(made, 1);
        created = made.OpenState == STATE_OPEN;
        if (!created) (void)LastIoResult();
    }
    if (!created) return false;

    result = CopyWhole(info.FileVar, made);
    if (started) SetExactTime(made, atStart.mtimeNs);
    if (move.unchanged) {
        host::FileState atEnd{};
        move.unchanged = StateOfOpenFile(info.FileVar, atEnd) && atEnd == move.atOpen;
    }
    CloseFile(info.FileVar);
    CheckIo(site::kCopyCloseSource);
    CloseFile(made);
    CheckIo(site::kCopyCloseDest);
    if (result != RC_OK) {
        EraseFile(made);
        (void)LastIoResult();
        return true;
    }
    // The stamp and the attributes go on before the copy is put in place;
    // the read-only bit last, on the destination, so that the private copy
    // stays one that the clean-up of a fatal error can erase.
    const uint16_t attr = info.Attr;
    info.Attr = static_cast<uint16_t>(attr & ~ATTR_READONLY);
    StoreShortStr(info.Name, kShortStrCapacity, privateName.view());
    (void)SetFileInfo(info);
    info.Attr = attr;
    AssignName(made, privateName.view());
    bool known = StateOfNamedFile(made, move.copy);
    FileControlBlock target;
    AssignName(target, destination.view());
    if (known && PublishCopy(made, target)) {
        move.published = true;
        if ((attr & ATTR_READONLY) != 0) SetAttributes(target, attr);
        return true;
    }
    // Not put in place: the private copy goes, and the caller copies onto
    // the destination itself.
    EraseFile(made);
    (void)LastIoResult();
    return false;
}

// COPYFILE's steps. Both names are used exactly as the caller gave them, so
// the copy is made under the very name the caller gave (never under an
// upper-cased, dot-stripped or shortened form) and the source is the very
// file the caller named. Sameness is the host's: one file under two names
// (a case variant, a "..", a link, a bare and a full name), never two files
// whose names only look alike once split. The source is only read: it is
// opened for reading, and neither its attributes nor its time stamp are
// touched, so a file that another process changes meanwhile keeps what that
// process gave it. With move given (RENAMEFILE), the file is moved in one
// step where the host can do that with the same outcome.
[[gnu::noinline]] uint8_t Copy(const ShortStr& sourceName, const ShortStr& destinationName,
                               MoveWork* move) {
    FileOperand source;
    FileOperand destination;
    PrepareOperand(sourceName, source);
    PrepareOperand(destinationName, destination);

    // A name that can reach no host file is refused before any file work.
    if (source.code != RC_OK) return source.code;
    if (destination.code != RC_OK) return destination.code;
    // One file under two names: creating the destination would cut the
    // source to length 0. Nothing is probed or touched.
    if (SameFile(source, destination)) return RC_SAMEFILE;

    FILEINFO& info = source.record;
    StoreShortStr(info.Name, kShortStrCapacity, source.name.view());
    // Saves the source's attributes, size and time stamp and leaves it as it
    // was. It never answers RC_ACCESSDENIED, so only RC_OK goes on. A copy
    // reads the source through the descriptor its information was read
    // through, left open for it; a move first tries to rename the closed
    // file and opens it again only to copy it.
    uint8_t result = move == nullptr ? GetFileInfoAndHold(info) : GetFileInfoToRead(info);
    if (result != RC_OK) return result;

    // The source's status as the copy begins: the copy gets the
    // modification time it had then, as cp -p gives it, so that a source
    // written while it is copied never lends its new time to old bytes.
    host::FileState atStart{};
    bool started = move == nullptr && StateOfOpenFile(info.FileVar, atStart);

    FileControlBlock& target = destination.record.FileVar;
    if (move != nullptr) {
        AssignName(info.FileVar, source.name.view());
        move->readFrom = source.name;
        // A rename carries contents, attributes and the exact time stamp and
        // leaves no source behind: the outcome of the copy and the erase,
        // with nothing in between that another process could lose.
        AssignName(target, destination.name.view());
        if (MoveInOneStep(info.FileVar, target)) {
            move->inOneStep = true;
            return RC_OK;
        }
        OpenForReading(info.FileVar, 1);
        CheckIo(site::kCopyOpenSource);
        started = StateOfOpenFile(info.FileVar, atStart);
        move->atOpen = atStart;
        move->unchanged = started;
        if (CopyAndPublish(info, destination.name, started, atStart, *move, result)) return result;
        // Copied onto the destination itself, from the source opened anew
        // where the private copy had read it.
        if (info.FileVar.OpenState != STATE_OPEN) {
            AssignName(info.FileVar, source.name.view());
            OpenForReading(info.FileVar, 1);
            CheckIo(site::kCopyOpenSource);
        }
    }

    // A destination that is there and read-only is made writable so that
    // the create can cut it. Any other answer (a missing directory, a
    // directory, a file that is not regular, one the host will not let us
    // write) is left to the create, which refuses it untouched.
    uint16_t destinationAttr = 0;
    bool madeWritable = false;
    if (FileExist(destination.name) == RC_ACCESSDENIED) {
        AssignName(target, destination.name.view());
        GetAttributes(target, destinationAttr);
        if ((destinationAttr & (ATTR_READONLY | ATTR_DIRECTORY)) == ATTR_READONLY) {
            SetAttributes(target, ATTR_ARCHIVE);
            madeWritable = true;
        }
    }
    AssignName(target, destination.name.view());
    CreateTruncate(target, 1);
    // A create refused after all (a running program, ETXTBSY; a file the
    // host will not let us cut) leaves the destination as it found it: its
    // attributes go back before the fatal error.
    if (madeWritable && target.OpenState != STATE_OPEN) SetAttributes(target, destinationAttr);
    CheckIo(site::kCopyCreateDest);

    result = CopyWhole(info.FileVar, target);

    // The copy's modification time is the source's at the start, to the
    // nanosecond, so make, rsync and backups see the same time on both;
    // then the source's attributes, through the handle the copy holds.
    if (started) {
        SetExactTime(target, atStart.mtimeNs);
    } else {
        SetFileStamp(target, info.Time);
    }
    SetOpenFileAttributes(target, info.Attr);
    if (move != nullptr && move->unchanged) {
        host::FileState atEnd{};
        move->unchanged = StateOfOpenFile(info.FileVar, atEnd) && atEnd == move->atOpen;
    }

    CloseFile(info.FileVar);
    CheckIo(site::kCopyCloseSource);
    CloseFile(target);
    CheckIo(site::kCopyCloseDest);
    return result;
}

}  // namespace

uint8_t CopyFile(const ShortStr& source, const ShortStr& destination) {
    CheckStackRoom(sizeof(ShortStr) + kCopyStorage, site::kEnterCopyFile);
    return Copy(source, destination, nullptr);
}

uint8_t RenameFile(const ShortStr& source, const ShortStr& destination) {
    CheckStackRoom(kRenameStorage + kPublishStorage + kCopyStorage, site::kEnterRenameFile);
    MoveWork move;
    uint8_t result = Copy(source, destination, &move);
    if (result != RC_OK || move.inOneStep) return result;
    // Erase only the very file the copy read, after a complete copy, and
    // only when nothing has happened to it since the copy opened it: same
    // file (device and inode), same size, same modification and change
    // times. A file saved over the source meanwhile, or one that grew, is
    // kept, and the caller learns that the move did not finish. The erase
    // itself takes the name away before it looks again, so that a file
    // saved under the name in the last instant is not the one erased.
    FileControlBlock eraser;
    AssignName(eraser, move.readFrom.view());
    host::FileState now{};
    if (!move.unchanged || !StateOfNamedFile(eraser, now) || !(now == move.atOpen)) {
        return RC_SOURCECHANGED;
    }
    // A copy put in place whole is still the destination: another move onto
    // the same name has not put its own copy there since. Otherwise this
    // source is kept, and the caller learns that the move did not finish.
    if (move.published) {
        FileControlBlock placed;
        AssignName(placed, destination.view());
        host::FileState there{};
        if (!StateOfNamedFile(placed, there) || !SameCopy(there, move.copy)) return RC_SOURCECHANGED;
    }
    // Only when the erase is refused (a read-only source) is the source set
    // to archive alone and erased again: a symbolic link is erased at the
    // first try, and the file behind it, which stays, keeps its attributes.
    // Should the second erase fail too, the source gets its attributes back
    // before the fatal error. Nothing is pending here, so the code is the
    // erase's.
    EraseUnchangedFile(eraser, move.atOpen);
    uint16_t code = LastIoResult();
    if (code != 0 && code != RC_SOURCECHANGED) {
        uint16_t attr = 0;
        GetAttributes(eraser, attr);
        try {
            SetAttributes(eraser, ATTR_ARCHIVE);
            EraseUnchangedFile(eraser, move.atOpen);
        } catch (const std::exception&) {
            // Memory ran out on the way: the operation ends (at its
            // boundary), and the source it did not erase gets its
            // attributes back first, as after a refused erase.
            SetAttributes(eraser, attr);
            throw;
        }
        code = State().PendingIoResult;
        if (code != 0 && code != RC_SOURCECHANGED) SetAttributes(eraser, attr);
    }
    if (code == RC_SOURCECHANGED) {
        (void)LastIoResult();
        return RC_SOURCECHANGED;
    }
    CheckIo(site::kRenameErase);
    return result;
}

}  // namespace kestravo
