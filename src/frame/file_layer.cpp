// SPDX-License-Identifier: MIT
#include "frame/file_layer.h"

#include <cstring>

#include "frame/library_state.h"
#include "frame/long_names.h"
#include "frame/operation.h"
#include "frame/run_error.h"
#include "host/host.h"

namespace kestravo {

namespace {

// Reserved byte 0 of a block marks a name that did not fit OemName whole;
// bytes 1 to 8 then hold the serial of the whole name kept beside the block
// (frame/long_names.h), or 0 when there is none (a name with a NUL inside).
constexpr size_t kCutMark = 0;
constexpr size_t kSerialAt = 1;

uint64_t SerialOf(const FileControlBlock& block) {
    uint64_t serial = 0;
    std::memcpy(&serial, block.Reserved + kSerialAt, sizeof serial);
    return serial;
}

void Fail(uint16_t code) { State().PendingIoResult = code; }

bool IsOpen(const FileControlBlock& block) { return block.OpenState == STATE_OPEN; }

enum class OpenKind { Existing, Reading, Changing, CreateTruncate, CreateNew };

void Open(FileControlBlock& block, uint16_t recordSize, OpenKind kind) {
    if (block.OpenState == STATE_OPEN) {
        CloseFile(block);  // a failure stays pending; the opening goes on
    } else if (block.OpenState != STATE_CLOSED) {
        Fail(RC_NOTASSIGNED);
        return;
    }
    uint16_t handle = 0;
    const char* name = BoundName(block);
    if (name == nullptr) {
        Fail(RC_PATHNOTFOUND);
        return;
    }
    if (name[0] == '\0') {
        // The empty name is the caller's standard input or output.
        bool existing = kind != OpenKind::CreateTruncate && kind != OpenKind::CreateNew;
        handle = existing ? 0 : 1;
    } else {
        const host::HostOps& ops = host::Table();
        uint16_t code = 0;
        switch (kind) {
            case OpenKind::Existing:
                code = ops.OpenExisting(name, &handle);
                break;
            case OpenKind::Reading:
                code = ops.OpenForReading(name, &handle);
                break;
            case OpenKind::Changing:
                code = ops.OpenToChange(name, &handle);
                break;
            case OpenKind::CreateNew:
                code = ops.CreateNew(name, &handle);
                break;
            case OpenKind::CreateTruncate:
                code = ops.CreateTruncate(name, &handle);
                break;
        }
        if (code != 0) {
            Fail(code);
            return;
        }
    }
    // The operation's boundary closes what a fatal error leaves open, and
    // removes a file the operation made for itself. A handle below 5 from
    // the host is a file of this operation only while the operation tracks
    // it; one it cannot track is moved up at once, so that no block holds a
    // low handle that the layer would take for a standard handle.
    if (name[0] != '\0' && !NoteOpened(handle) && handle < host::kFirstFileHandle) {
        const host::HostOps& ops = host::Table();
        uint16_t kept = 0;
        if (uint16_t code = ops.KeepHandle(handle, &kept); code != 0) {
            (void)ops.Close(handle);
            if (kind == OpenKind::CreateNew) (void)ops.Delete(name);
            Fail(code);
            return;
        }
        handle = kept;
    }
    block.OpenState = STATE_OPEN;
    block.FileHandle = handle;
    block.RecordSize = recordSize;
    if (kind == OpenKind::CreateNew && name[0] != '\0') NoteCreated(name);
}

using Transfer = uint16_t (*)(uint16_t, void*, size_t, size_t*);

uint16_t ReadOp(uint16_t handle, void* buffer, size_t count, size_t* done) {
    return host::Table().Read(handle, buffer, count, done);
}
uint16_t WriteOp(uint16_t handle, void* buffer, size_t count, size_t* done) {
    return host::Table().Write(handle, buffer, count, done);
}

// Moves bytes between the buffer and an open block's file; false (and the
// host's code pending) when the host reports a failure. No call is made for
// 0 bytes, so a write of nothing never truncates.
bool TransferBytes(FileControlBlock& block, void* buffer, size_t bytes, size_t& done,
                   Transfer transfer) {
    done = 0;
    if (bytes == 0) return true;
    uint16_t code = transfer(block.FileHandle, buffer, bytes, &done);
    if (code == 0) return true;
    Fail(code);
    done = 0;
    return false;
}

void TransferBlock(FileControlBlock& block, void* buffer, uint16_t count, uint16_t* countOut,
                   Transfer transfer, uint16_t shortCode) {
    if (!IsOpen(block)) {
        Fail(RC_NOTOPEN);
        if (countOut) *countOut = 0;
        return;
    }
    uint16_t recordSize = block.RecordSize ? block.RecordSize : 1;
    // The byte count is a 16-bit number; callers never ask for more.
    size_t bytes = static_cast<size_t>(count) * recordSize;
    if (bytes > 0xFFFF) bytes = 0xFFFF - 0xFFFF % recordSize;
    size_t done = 0;
    if (!TransferBytes(block, buffer, bytes, done, transfer)) {
        if (countOut) *countOut = 0;
        return;
    }
    auto transferred = static_cast<uint16_t>(done / recordSize);
    if (countOut) {
        *countOut = transferred;
    } else if (transferred != count) {
        Fail(shortCode);
    }
}

void TransferWide(FileControlBlock& block, void* buffer, size_t count, size_t* countOut,
                  Transfer transfer, uint16_t shortCode) {
    if (countOut) *countOut = 0;
    if (!IsOpen(block)) {
        Fail(RC_NOTOPEN);
        return;
    }
    size_t done = 0;
    if (!TransferBytes(block, buffer, count, done, transfer)) return;
    if (countOut) {
        *countOut = done;
    } else if (done != count) {
        Fail(shortCode);
    }
}

}  // namespace

void AssignName(FileControlBlock& block, std::string_view name) {
    block.FileHandle = 0;
    block.OpenState = STATE_CLOSED;
    block.RecordSize = 0;
    std::memset(block.Reserved, 0, sizeof block.Reserved);
    // memchr rather than a byte loop: every named call comes through here.
    size_t n = name.size() < kMaxOemName ? name.size() : kMaxOemName;
    if (const auto* nul = static_cast<const char*>(std::memchr(name.data(), '\0', n))) {
        n = static_cast<size_t>(nul - name.data());
    }
    std::memcpy(block.OemName, name.data(), n);
    block.OemName[n] = '\0';
    // ANSI to OEM is the identity on this host. A name that did not fit whole
    // must not reach a file under its shortened form: a longer name is kept
    // whole beside the block, a name with a NUL inside names no file at all.
    if (n == name.size()) return;
    block.Reserved[kCutMark] = 1;
    if (name.find('\0') != std::string_view::npos) return;
    uint64_t serial = KeepLongName(name);
    std::memcpy(block.Reserved + kSerialAt, &serial, sizeof serial);
}

bool NameWasCut(const FileControlBlock& block) { return block.Reserved[kCutMark] != 0; }

const char* BoundName(const FileControlBlock& block) {
    if (!NameWasCut(block)) return block.OemName;
    return KeptLongName(SerialOf(block));
}

void OpenExisting(FileControlBlock& block, uint16_t recordSize) {
    Open(block, recordSize, OpenKind::Existing);
}

void OpenForReading(FileControlBlock& block, uint16_t recordSize) {
    Open(block, recordSize, OpenKind::Reading);
}

void OpenToChange(FileControlBlock& block, uint16_t recordSize) {
    Open(block, recordSize, OpenKind::Changing);
}

void CreateTruncate(FileControlBlock& block, uint16_t recordSize) {
    Open(block, recordSize, OpenKind::CreateTruncate);
}

void CreateNew(FileControlBlock& block, uint16_t recordSize) {
    Open(block, recordSize, OpenKind::CreateNew);
}

void KeepOpenAfterOperation(FileControlBlock& block) {
    if (!IsOpen(block) || !OpenedInOperation(block.FileHandle)) return;
    uint16_t kept = 0;
    uint16_t code = host::Table().KeepHandle(block.FileHandle, &kept);
    if (code != 0) {
        // As an open that found no handle: the file is closed again.
        CloseFile(block);
        Fail(code);
        return;
    }
    if (kept == block.FileHandle) return;
    NoteClosed(block.FileHandle);
    (void)NoteOpened(kept);
    block.FileHandle = kept;
}

void ReadBlock(FileControlBlock& block, void* buffer, uint16_t count, uint16_t* countOut) {
    TransferBlock(block, buffer, count, countOut, ReadOp, RC_DISKREAD);
}

void WriteBlock(FileControlBlock& block, const void* buffer, uint16_t count, uint16_t* countOut) {
    TransferBlock(block, const_cast<void*>(buffer), count, countOut, WriteOp, RC_DISKWRITE);
}

void ReadBytes(FileControlBlock& block, void* buffer, size_t count, size_t* countOut) {
    TransferWide(block, buffer, count, countOut, ReadOp, RC_DISKREAD);
}

void WriteBytes(FileControlBlock& block, const void* buffer, size_t count, size_t* countOut) {
    TransferWide(block, const_cast<void*>(buffer), count, countOut, WriteOp, RC_DISKWRITE);
}

void AdviseSequential(FileControlBlock& block) {
    if (IsOpen(block)) host::Table().AdviseSequential(block.FileHandle);
}

CopyEnd CopyContents(FileControlBlock& from, FileControlBlock& to) {
    if (!IsOpen(from) || !IsOpen(to)) {
        Fail(RC_NOTOPEN);
        return CopyEnd::ReadFailed;
    }
    host::CopyOutcome outcome;
    uint16_t code = host::Table().CopyData(from.FileHandle, to.FileHandle, &outcome);
    if (code != 0) {
        Fail(code);
        return outcome.inWrite ? CopyEnd::WriteFailed : CopyEnd::ReadFailed;
    }
    return outcome.shortWrite ? CopyEnd::ShortWrite : CopyEnd::Whole;
}

void SeekTo(FileControlBlock& block, uint32_t recordNumber) {
    if (!IsOpen(block)) {
        Fail(RC_NOTOPEN);
        return;
    }
    uint32_t offset = recordNumber * static_cast<uint32_t>(block.RecordSize);
    uint32_t position = 0;
    uint16_t code = host::Table().Seek(block.FileHandle, offset, host::Whence::Begin, &position);
    if (code != 0) Fail(code);
}

uint64_t FileBytesOf(FileControlBlock& block) {
    if (!IsOpen(block)) {
        Fail(RC_NOTOPEN);
        return 0;
    }
    uint64_t size = 0;
    // A size the host cannot tell is no size of 0: its code is pending, so
    // that a caller who checks never takes the file for an empty one.
    if (uint16_t code = host::Table().FileSize(block.FileHandle, &size); code != 0) {
        Fail(code);
        return 0;
    }
    return size;
}

void CloseFile(FileControlBlock& block) {
    if (!IsOpen(block)) {
        Fail(RC_NOTOPEN);
        return;
    }
    // Handles 0..4 are the caller's standard handles and stay open, unless
    // the handle is a file this operation opened.
    if (block.FileHandle >= host::kFirstFileHandle || OpenedInOperation(block.FileHandle)) {
        uint16_t code = host::Table().Close(block.FileHandle);
        // A failed close still gives the descriptor back.
        NoteClosed(block.FileHandle);
        if (code != 0) Fail(code);
    }
    block.OpenState = STATE_CLOSED;
}

void EraseFile(FileControlBlock& block) {
    const char* name = BoundName(block);
    if (name == nullptr) {
        Fail(RC_PATHNOTFOUND);
        return;
    }
    uint16_t code = host::Table().Delete(name);
    if (code != 0) Fail(code);
}

void EraseUnchangedFile(FileControlBlock& block, const host::FileState& expected) {
    const char* name = BoundName(block);
    if (name == nullptr) {
        Fail(RC_PATHNOTFOUND);
        return;
    }
    uint16_t code = host::Table().EraseIfUnchanged(name, &expected);
    if (code != 0) Fail(code);
}

void GetAttributes(FileControlBlock& block, uint16_t& attr) {
    uint16_t value = 0;
    const char* name = BoundName(block);
    if (name == nullptr || host::Table().GetAttributes(name, &value) != 0) value = 0;
    attr = value;
}

void SetAttributes(FileControlBlock& block, uint16_t attr) {
    const char* name = BoundName(block);
    if (name == nullptr) return;
    (void)host::Table().SetAttributes(name, attr);
}

void SetOpenFileAttributes(FileControlBlock& block, uint16_t attr) {
    if (!IsOpen(block)) return;
    const host::HostOps& ops = host::Table();
    // A host without the entry sets them by the bound name.
    if (ops.SetHandleAttributes == nullptr) {
        SetAttributes(block, attr);
        return;
    }
    (void)ops.SetHandleAttributes(block.FileHandle, attr);
}

// The stamps go by the open file's handle; a block whose name reaches no
// file was never opened, and its handle is not looked at.
void GetFileStamp(FileControlBlock& block, uint32_t& stamp) {
    uint32_t value = 0;
    if (BoundName(block) == nullptr || host::Table().GetStamp(block.FileHandle, &value) != 0) value = 0;
    stamp = value;
}

void SetFileStamp(FileControlBlock& block, uint32_t stamp) {
    if (BoundName(block) == nullptr) return;
    (void)host::Table().SetStamp(block.FileHandle, stamp);
}

void SetExactTime(FileControlBlock& block, int64_t mtimeNs) {
    if (!IsOpen(block)) return;
    (void)host::Table().SetTime(block.FileHandle, mtimeNs);
}

bool StateOfOpenFile(FileControlBlock& block, host::FileState& state) {
    if (!IsOpen(block)) return false;
    return host::Table().HandleState(block.FileHandle, &state) == 0;
}

bool StateOfNamedFile(FileControlBlock& block, host::FileState& state) {
    const char* name = BoundName(block);
    if (name == nullptr || name[0] == '\0') return false;
    return host::Table().NamedState(name, &state) == 0;
}

void SizeAndStampByName(FileControlBlock& block, uint64_t& size, uint32_t& stamp) {
    size = 0;
    stamp = 0;
    const char* name = BoundName(block);
    if (name == nullptr) {
        Fail(RC_PATHNOTFOUND);
        return;
    }
    uint64_t bytes = 0;
    uint32_t packed = 0;
    if (uint16_t code = host::Table().NamedSizeAndStamp(name, &bytes, &packed); code != 0) {
        Fail(code);
        return;
    }
    size = bytes;
    stamp = packed;
}

bool MoveInOneStep(FileControlBlock& from, FileControlBlock& to) {
    const char* fromName = BoundName(from);
    const char* toName = BoundName(to);
    if (fromName == nullptr || toName == nullptr || fromName[0] == '\0' || toName[0] == '\0') {
        return false;
    }
    return host::Table().Move(fromName, toName) == 0;
}

bool PublishCopy(FileControlBlock& from, FileControlBlock& to) {
    const char* fromName = BoundName(from);
    const char* toName = BoundName(to);
    if (fromName == nullptr || toName == nullptr || fromName[0] == '\0' || toName[0] == '\0') return false;
    // A host without the entry copies onto the destination itself.
    const host::HostOps& ops = host::Table();
    return ops.Publish != nullptr && ops.Publish(fromName, toName) == 0;
}

bool PrivateNameBeside(std::string_view beside, ShortStr& name) {
    char whole[kShortStrCapacity + 1];
    if (beside.empty() || beside.size() > kShortStrCapacity || beside.find('\0') != std::string_view::npos) {
        return false;
    }
    std::memcpy(whole, beside.data(), beside.size());
    whole[beside.size()] = '\0';
    char made[kShortStrCapacity + 1];
    const host::HostOps& ops = host::Table();
    if (ops.PrivateName == nullptr || ops.PrivateName(whole, made, sizeof made) != 0) return false;
    name = ShortStr::From(made);
    return true;
}

void DriveDirectory(uint8_t drive, char* below, size_t size) {
    const host::HostOps& ops = host::Table();
    if (drive == 0) drive = ops.CurrentDrive();
    // A drive whose directory cannot be told stands at its root.
    if (ops.CurrentDirectory(drive, below, size) != 0) below[0] = '\0';
}

uint16_t LastIoResult() {
    uint16_t code = State().PendingIoResult;
    State().PendingIoResult = 0;
    return code;
}

void CheckIo(uint16_t offset) {
    uint16_t code = State().PendingIoResult;
    if (code != 0) RunError(code, offset);
}

}  // namespace kestravo
