// SPDX-License-Identifier: MIT
// Files by name and by handle: opening, creating, transfers, positioning,
// closing, erasing, moving and identifying.
//
// Sharing: a file the library only reads is opened sharing reading,
// writing and deleting, so that the library never stands in another
// program's way; a file it writes is shared for reading only. Another
// program's open that shares nothing makes ours fail with a sharing
// violation, which callers see as access denied (5).
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "host/common/time_stamp.h"
#include "host/win32/win32.h"
#include "kestravo.h"

// After windows.h (host/win32/win32.h), whose types it uses.
#include <winioctl.h>

namespace kestravo::host::win32 {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareWhileWriting = FILE_SHARE_READ;

// The state of an open file in the host's neutral form: identity (volume
// serial and file index), size, and the write and change times in
// nanoseconds since 1970.
bool StateOf(HANDLE file, FileState& state, DWORD* attributes = nullptr, DWORD* links = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    state.device = info.dwVolumeSerialNumber;
    state.inode = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    state.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    const int64_t epoch = UnixSecondsToTicks(0);
    state.mtimeNs = (FileTimeTicks(info.ftLastWriteTime) - epoch) * 100;
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        state.ctimeNs = (basic.ChangeTime.QuadPart - epoch) * 100;
    } else {
        state.ctimeNs = state.mtimeNs;
    }
    if (attributes != nullptr) *attributes = info.dwFileAttributes;
    if (links != nullptr) *links = info.nNumberOfLinks;
    return true;
}

// Only regular files are opened: a directory, a reparse point that is not
// followed, a device or a pipe is refused.
bool IsRegular(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE OpenNative(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

uint16_t CloseWith(HANDLE file, uint16_t code) {
    CloseHandle(file);
    return code;
}

// Opens an existing regular file for reading (and for setting its times
// and attributes, where the system grants that, so that a stamp can be
// applied through the same handle). *canChange tells whether it did.
uint16_t OpenRegularForReading(const std::wstring& path, HANDLE& file, bool* canChange = nullptr) {
    bool change = true;
    file = OpenNative(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        change = false;
        file = OpenNative(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    }
    if (file == INVALID_HANDLE_VALUE) return LastDosCode();
    if (!IsRegular(file)) return CloseWith(file, RC_ACCESSDENIED);
    if (canChange != nullptr) *canChange = change;
    return 0;
}

// Whether the process may write the file's data: an open for writing data,
// closed at once (its ACL, a read-only volume, another program's open that
// does not share writing refuse it).
uint16_t WriteAccess(const std::wstring& path) {
    HANDLE writable = OpenNative(path, FILE_WRITE_DATA, kShareAll, OPEN_EXISTING);
    if (writable == INVALID_HANDLE_VALUE) return LastDosCode();
    CloseHandle(writable);
    return 0;
}

enum class Access { Probe, Change };

// The probe answers as an open for reading and writing would, without
// asking to write: a read-only file is refused by its attribute, any other
// by WriteAccess. An open to change a file answers as the probe would once
// the read-only attribute were cleared: a read-only file passes when the
// process may change its attributes.
uint16_t OpenRegular(const char* name, Access access, uint16_t* handle) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    HANDLE file;
    bool canChange = false;
    if (uint16_t code = OpenRegularForReading(native.path, file, &canChange); code != 0) return code;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return CloseWith(file, LastDosCode());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        if (access == Access::Probe) return CloseWith(file, RC_ACCESSDENIED);
        // A system that would not open the read-only file to change its
        // times (wine) may still let its attributes be set: setting them to
        // what they are tells, and changes nothing.
        if (!canChange && !SetFileAttributesW(native.path.c_str(), info.dwFileAttributes))
            return CloseWith(file, RC_ACCESSDENIED);
    } else if (uint16_t code = WriteAccess(native.path); code != 0) {
        return CloseWith(file, code);
    }
    return AddHandle(file, handle);
}

// Creates a file that is not there; 80 when one is.
uint16_t CreateExclusive(const std::wstring& path, uint16_t* handle) {
    HANDLE file = OpenNative(path, GENERIC_READ | GENERIC_WRITE, kShareWhileWriting, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory of that name counts as a file that exists.
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return RC_FILEEXISTS;
        return DosCodeFromError(error);
    }
    uint16_t code = AddHandle(file, handle);
    // Without a handle for it the new file would only be litter.
    if (code != 0) DeleteFileW(path.c_str());
    return code;
}

}  // namespace

uint16_t OpenExisting(const char* name, uint16_t* handle) { return OpenRegular(name, Access::Probe, handle); }

uint16_t OpenToChange(const char* name, uint16_t* handle) { return OpenRegular(name, Access::Change, handle); }

uint16_t OpenForReading(const char* name, uint16_t* handle) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    HANDLE file;
    if (uint16_t code = OpenRegularForReading(native.path, file); code != 0) return code;
    return AddHandle(file, handle);
}

uint16_t CreateTruncate(const char* name, uint16_t* handle) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    const DWORD attributes = GetFileAttributesW(native.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return DosCodeFromError(error);
        uint16_t code = CreateExclusive(native.path, handle);
        // Made meanwhile by another program: cut it as any existing file.
        if (code != RC_FILEEXISTS) return code;
    } else if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        return RC_ACCESSDENIED;
    }
    // An existing file keeps its attributes and its name's spelling: it is
    // opened and cut, not created anew.
    HANDLE file = OpenNative(native.path, GENERIC_READ | GENERIC_WRITE, kShareWhileWriting, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return LastDosCode();
    if (!IsRegular(file)) return CloseWith(file, RC_ACCESSDENIED);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return CloseWith(file, LastDosCode());
    if (size.QuadPart != 0 && !SetEndOfFile(file)) return CloseWith(file, LastDosCode());
    return AddHandle(file, handle);
}

uint16_t CreateNew(const char* name, uint16_t* handle) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    return CreateExclusive(native.path, handle);
}

// One ReadFile or WriteFile moves at most this many bytes (a DWORD count).
constexpr size_t kMostPerCall = size_t{1} << 30;

uint16_t Read(uint16_t handle, void* buffer, size_t count, size_t* done) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    size_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        DWORD n = 0;
        const size_t want = count - total < kMostPerCall ? count - total : kMostPerCall;
        if (!ReadFile(file, bytes + total, static_cast<DWORD>(want), &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            // An error after some bytes is a short read; the next read
            // meets the error again.
            if (total != 0) break;
            *done = 0;
            return DosCodeFromTransferError(error, false);
        }
        if (n == 0) break;  // the end of the file
        total += n;
    }
    *done = total;
    return 0;
}

uint16_t Write(uint16_t handle, const void* buffer, size_t count, size_t* done) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    size_t total = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        DWORD n = 0;
        const size_t want = count - total < kMostPerCall ? count - total : kMostPerCall;
        if (!WriteFile(file, bytes + total, static_cast<DWORD>(want), &n, nullptr)) {
            const DWORD error = GetLastError();
            // A full disk ends the transfer short, as on DOS; so does an
            // error after some bytes went out.
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
                total != 0)
                break;
            *done = 0;
            return DosCodeFromTransferError(error, true);
        }
        if (n == 0) break;
        total += n;
    }
    *done = total;
    return 0;
}

// Windows reads ahead by itself once a file is read in order; a hint at the
// open (FILE_FLAG_SEQUENTIAL_SCAN) would be the only other means.
void AdviseSequential(uint16_t) {}

// Transfers through a buffer of its own, from the start of both files.
namespace {

// Whether the file has fewer bytes of storage than its size: a sparse file
// (wine tells the blocks of the POSIX file behind it).
bool HasHoles(HANDLE file, uint64_t size) {
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) return false;
    return static_cast<uint64_t>(standard.AllocationSize.QuadPart) < size;
}

bool AllZero(const char* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

}  // namespace

uint16_t CopyData(uint16_t from, uint16_t to, CopyOutcome* outcome) {
    *outcome = CopyOutcome{};
    HANDLE source = HandleOf(from);
    HANDLE target = HandleOf(to);
    if (source == INVALID_HANDLE_VALUE || source == nullptr || target == INVALID_HANDLE_VALUE || target == nullptr)
        return RC_INVALIDHANDLE;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(source, &size)) return LastDosCode();
    const uint64_t limit = size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : UINT64_MAX;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return LastDosCode();
    if (!SetFilePointerEx(target, start, nullptr, FILE_BEGIN)) {
        outcome->inWrite = true;
        return LastDosCode();
    }
    // The holes of a sparse source stay holes: the copy is made sparse and
    // each block of 64 KiB of zeros (NTFS's unit of a sparse file's storage)
    // is passed over instead of written (the copy is new and empty, so what
    // it holds there reads as zeros).
    const bool sparse = size.QuadPart > 0 && HasHoles(source, limit);
    if (sparse) {
        DWORD returned = 0;
        DeviceIoControl(target, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    uint64_t stored = 0;  // the end of what was written
    constexpr DWORD kChunk = 1 << 20;
    constexpr DWORD kHoleBlock = 64 << 10;
    std::vector<char> buffer(kChunk);
    while (outcome->written < limit) {
        const uint64_t left = limit - outcome->written;
        const DWORD want = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        DWORD got = 0;
        if (!ReadFile(source, buffer.data(), want, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            return DosCodeFromTransferError(error, false);
        }
        if (got == 0) break;  // the source ended sooner: it shrank
        // A sparse source's chunk goes in blocks, its blocks of zeros passed
        // over; any other chunk in one piece.
        const DWORD block = sparse ? kHoleBlock : got;
        for (DWORD at = 0; at < got; at += block) {
            const DWORD count = got - at < block ? got - at : block;
            if (sparse && AllZero(buffer.data() + at, count)) {
                LARGE_INTEGER ahead;
                ahead.QuadPart = count;
                if (!SetFilePointerEx(target, ahead, nullptr, FILE_CURRENT)) {
                    outcome->inWrite = true;
                    return LastDosCode();
                }
                outcome->written += count;
                continue;
            }
            DWORD put = 0;
            while (put < count) {
                DWORD n = 0;
                if (!WriteFile(target, buffer.data() + at + put, count - put, &n, nullptr)) {
                    const DWORD error = GetLastError();
                    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
                        outcome->shortWrite = true;
                        return 0;
                    }
                    outcome->inWrite = true;
                    return DosCodeFromTransferError(error, true);
                }
                if (n == 0) {
                    outcome->shortWrite = true;
                    return 0;
                }
                put += n;
                outcome->written += n;
            }
            stored = outcome->written;
        }
    }
    // Zeros passed over at the end: the copy gets its size without them
    // being written; where the disk has no room for that, it ends after
    // what was written.
    if (outcome->written > stored && !SetEndOfFile(target)) {
        const DWORD error = GetLastError();
        outcome->written = stored;
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            outcome->shortWrite = true;
            return 0;
        }
        outcome->inWrite = true;
        return DosCodeFromTransferError(error, true);
    }
    return 0;
}

uint16_t Seek(uint16_t handle, int64_t offset, Whence whence, uint32_t* position) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    LARGE_INTEGER to;
    DWORD from = FILE_CURRENT;
    to.QuadPart = offset;
    switch (whence) {
        case Whence::Begin:
            to.QuadPart = static_cast<int64_t>(static_cast<uint32_t>(offset));
            from = FILE_BEGIN;
            break;
        case Whence::Current:
            from = FILE_CURRENT;
            break;
        case Whence::End:
            from = FILE_END;
            break;
    }
    LARGE_INTEGER at;
    if (!SetFilePointerEx(file, to, &at, from)) return LastDosCode();
    // DOS positions are 32 bits: a larger one is reported modulo 2^32.
    *position = static_cast<uint32_t>(at.QuadPart);
    return 0;
}

uint16_t FileSize(uint16_t handle, uint64_t* size) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    LARGE_INTEGER n;
    if (!GetFileSizeEx(file, &n)) return LastDosCode();
    *size = n.QuadPart > 0 ? static_cast<uint64_t>(n.QuadPart) : 0;
    return 0;
}

uint16_t Close(uint16_t handle) {
    HANDLE file = RemoveHandle(handle);
    if (file == INVALID_HANDLE_VALUE) return RC_INVALIDHANDLE;
    if (!CloseHandle(file)) return DosCodeFromTransferError(GetLastError(), true);
    return 0;
}

// Every file the host opens has its handle above the standard handles.
uint16_t KeepHandle(uint16_t handle, uint16_t* kept) {
    if (handle < kFirstFileHandle) return RC_INVALIDHANDLE;
    if (HandleOf(handle) == INVALID_HANDLE_VALUE) return RC_INVALIDHANDLE;
    *kept = handle;
    return 0;
}

HANDLE OpenForStatus(const std::wstring& path) {
    return OpenNative(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

namespace {

// What an erase of the name would remove: a file, not a directory or a
// device, and not read-only (as DOS refuses it).
uint16_t CheckErasable(const NativeName& native) {
    const DWORD attributes = GetFileAttributesW(native.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastDosCode();
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return RC_ACCESSDENIED;
    return 0;
}

}  // namespace

uint16_t Delete(const char* name) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    if (uint16_t code = CheckErasable(native); code != 0) return code;
    if (!DeleteFileW(native.path.c_str())) return LastDosCode();
    return 0;
}

// The file is opened for deleting and shared with nobody: the open fails
// while any other program holds it open, and while it is held nobody can
// open it to write. What the open holds is then erased (a delete
// disposition on the handle) only when it is still the file that was read.
uint16_t EraseIfUnchanged(const char* name, const FileState* expected) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    if (uint16_t code = CheckErasable(native); code != 0) return code;
    HANDLE file = OpenNative(native.path, DELETE | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Held open by another program: it may be writing to it still.
        if (error == ERROR_SHARING_VIOLATION) return RC_SOURCECHANGED;
        return DosCodeFromError(error);
    }
    FileState now{};
    if (!StateOf(file, now)) return CloseWith(file, LastDosCode());
    if (now.device != expected->device || now.inode != expected->inode || now.size != expected->size ||
        now.mtimeNs != expected->mtimeNs) {
        return CloseWith(file, RC_SOURCECHANGED);
    }
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return CloseWith(file, LastDosCode());
    CloseHandle(file);
    return 0;
}

uint16_t SetTime(uint16_t handle, int64_t mtimeNs) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    // Nanoseconds since 1970 to 100 ns steps since 1601, rounded down.
    int64_t ticks = mtimeNs / 100;
    if (mtimeNs % 100 < 0) --ticks;
    const FILETIME written = TicksToFileTime(ticks + UnixSecondsToTicks(0));
    if (!SetFileTime(file, nullptr, nullptr, &written)) return LastDosCode();
    return 0;
}

uint16_t HandleState(uint16_t handle, FileState* state) {
    HANDLE file = HandleOf(handle);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return RC_INVALIDHANDLE;
    if (!StateOf(file, *state)) return LastDosCode();
    return 0;
}

uint16_t NamedState(const char* name, FileState* state) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    HANDLE file = OpenForStatus(native.path);
    if (file == INVALID_HANDLE_VALUE) return LastDosCode();
    const bool known = StateOf(file, *state);
    const uint16_t code = known ? 0 : LastDosCode();
    CloseHandle(file);
    return code;
}

uint16_t NamedSizeAndStamp(const char* name, uint64_t* size, uint32_t* stamp) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native.path.c_str(), GetFileExInfoStandard, &data)) return LastDosCode();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return RC_ACCESSDENIED;
    *size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    *stamp = StampFromTime(TicksToUnixSeconds(FileTimeTicks(data.ftLastWriteTime)));
    return 0;
}

// MoveFileExW, only where it ends as the copy and the erase would: the
// source a regular file with no other link and no reparse point (erasing
// a link would remove the link, the copy would copy what it points to),
// and the destination missing or such a file too. Another volume, a
// read-only destination or a file held open make MoveFileExW fail, and the
// caller copies instead.
uint16_t Move(const char* from, const char* to) {
    NativeName source;
    if (uint16_t code = FileNameOf(from, source); code != 0) return code;
    NativeName target;
    if (uint16_t code = FileNameOf(to, target); code != 0) return code;
    auto plainFile = [](const std::wstring& path, bool& exists) -> uint16_t {
        exists = false;
        HANDLE file = OpenNative(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        if (file == INVALID_HANDLE_VALUE) return LastDosCode();
        exists = true;
        FileState state{};
        DWORD attributes = 0;
        DWORD links = 0;
        const bool known = StateOf(file, state, &attributes, &links);
        CloseHandle(file);
        if (!known) return RC_ACCESSDENIED;
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return RC_ACCESSDENIED;
        if (links != 1) return RC_ACCESSDENIED;
        return 0;
    };
    bool exists = false;
    if (uint16_t code = plainFile(source.path, exists); code != 0) return code;
    uint16_t code = plainFile(target.path, exists);
    if (exists && code != 0) return code;
    if (!exists && code != RC_FILENOTFOUND) return code != 0 ? code : RC_ACCESSDENIED;
    if (!MoveFileExW(source.path.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING)) return LastDosCode();
    return 0;
}

// Putting a move's private copy in place is Move itself: MoveFileExW
// replaces the destination in one step, under the same conditions.
uint16_t Publish(const char* from, const char* to) { return Move(from, to); }

uint16_t PrivateName(const char* beside, char* name, size_t capacity) {
    static std::atomic<unsigned> counter{0};
    // The directory part of the DOS name, as written: up to its last
    // separator, or its drive.
    const std::string text(beside);
    const size_t cut = text.find_last_of("\\/:");
    std::string made = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    made += ".kestravo-copy-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    if (made.size() + 1 > capacity) return RC_PATHNOTFOUND;
    made.copy(name, made.size());
    name[made.size()] = '\0';
    return 0;
}

uint16_t Identify(const char* name, FileId* id) {
    NativeName native;
    if (uint16_t code = FileNameOf(name, native); code != 0) return code;
    HANDLE file = OpenForStatus(native.path);
    if (file == INVALID_HANDLE_VALUE) return LastDosCode();
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    const uint16_t code = known ? 0 : LastDosCode();
    CloseHandle(file);
    if (!known) return code;
    id->device = info.dwVolumeSerialNumber;
    id->inode = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return 0;
}

}  // namespace kestravo::host::win32
