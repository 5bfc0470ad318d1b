// SPDX-License-Identifier: MIT
// DOS attribute bits on a POSIX file:
//   0x10 directory   from the file type;
//   0x01 read-only   the owner's write permission bit, cleared when set;
//   0x02 hidden, 0x04 system, 0x20 archive
//                    in the extended attribute user.DOSATTRIB, as the text
//                    "0x%x" of the whole attribute value (the form Samba and
//                    Wine use). Without it a directory has none of the three
//                    and any other file has the archive bit alone.
// A file system without extended attributes keeps only 0x01 and 0x10.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/posix/ops.h"
#include "host/posix/recent.h"
#include "host/posix/resolve.h"
#include "kestravo.h"

namespace kestravo::host::posix {

namespace {

constexpr char kAttributeName[] = "user.DOSATTRIB";
constexpr uint16_t kStoredBits = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

enum class Stored { Value, Absent, Unsupported };

// Reads the stored attribute value. A value that is not "0x" and hex digits
// (for instance a newer binary Samba record) counts as absent.
Stored ReadStored(const std::string& path, uint16_t* value) {
    char text[64];
    ssize_t n = getxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    if (n < 0) return errno == ENOTSUP ? Stored::Unsupported : Stored::Absent;
    text[n] = '\0';
    if (n < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return Stored::Absent;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text + 2, &end, 16);
    if (end == text + 2) return Stored::Absent;
    *value = static_cast<uint16_t>(parsed);
    return Stored::Value;
}

uint16_t DefaultStoredBits(const struct stat& st) { return S_ISDIR(st.st_mode) ? 0 : ATTR_ARCHIVE; }

uint16_t Compose(const struct stat& st, uint16_t storedBits) {
    uint16_t attr = storedBits & kStoredBits;
    if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attr |= ATTR_READONLY;
    return attr;
}

// What one look at a named file tells: the host path it resolved to, its
// status and its stored attribute value.
struct Look {
    std::string path;
    struct stat st;
    bool recent = false;  // st is the status the call just before learnt
    Stored stored = Stored::Absent;
    uint16_t value = 0;
};

// The look of the host call just before, kept for the next call (see
// host/posix/recent.h): an attribute read followed by a write, or two writes in a
// row, look at the file once.
struct KnownLook {
    uint64_t call = 0;
    std::string exactPath;
    Look look;
};
thread_local KnownLook t_known;

void Remember(const std::string& exactPath, const Look& look) {
    t_known.call = CurrentCall();
    t_known.exactPath = exactPath;
    t_known.look = look;
}

void Forget() { t_known.call = 0; }

uint16_t LookUp(const char* name, std::string& exactPath, Look& look) {
    ExactPath exact = ExactHostPath(name);
    if (exact.code != 0) return exact.code;
    exactPath = exact.path;
    if (JustBefore(t_known.call) && t_known.exactPath == exactPath) {
        look = t_known.look;
        return 0;
    }
    uint16_t code = OnNamedFile(exact, [&](const std::string& candidate) {
        if (const struct stat* recent = RecentNamedStatus(candidate)) {
            look.st = *recent;
            look.recent = true;
        } else if (stat(candidate.c_str(), &look.st) != 0) {
            return errno;
        }
        look.path = candidate;
        return 0;
    });
    if (code != 0) return code;
    look.stored = ReadStored(look.path, &look.value);
    return 0;
}

// A look that fails also forgets what the call before learnt: the next call
// must ask the file system afresh.
uint16_t LookAt(const char* name, std::string& exactPath, Look& look) {
    uint16_t code = LookUp(name, exactPath, look);
    if (code != 0) Forget();
    return code;
}

// Writes the whole attribute value when the stored one differs, or, with
// nothing stored, when the bits differ from what an unmarked file reads as.
uint16_t Store(Look& look, uint16_t value) {
    switch (look.stored) {
        case Stored::Unsupported:
            return 0;
        case Stored::Value:
            if (look.value == value) return 0;
            break;
        case Stored::Absent:
            if ((value & kStoredBits) == DefaultStoredBits(look.st)) return 0;
            break;
    }
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    if (setxattr(look.path.c_str(), kAttributeName, text, static_cast<size_t>(length), 0) != 0) {
        if (errno != ENOTSUP) return DosCodeFromErrno(errno);
        look.stored = Stored::Unsupported;
        return 0;
    }
    look.stored = Stored::Value;
    look.value = value;
    return 0;
}

// Flips the owner's write bit, the one bit that read-only maps to.
uint16_t Chmod(Look& look) {
    mode_t mode = (look.st.st_mode & 07777) ^ S_IWUSR;
    if (chmod(look.path.c_str(), mode) != 0) return DosCodeFromErrno(errno);
    look.st.st_mode ^= S_IWUSR;
    return 0;
}

}  // namespace

uint16_t SetHandleAttributes(uint16_t handle, uint16_t attr) {
    if (IsPrivateDescriptor(handle)) return RC_INVALIDHANDLE;
    struct stat st;
    if (int error = HandleStatus(handle, st); error != 0) return DosCodeFromErrno(error);
    if (!S_ISREG(st.st_mode)) return RC_ACCESSDENIED;
    uint16_t value = static_cast<uint16_t>(attr & (ATTR_READONLY | kStoredBits));
    char text[64];
    ssize_t n = fgetxattr(handle, kAttributeName, text, sizeof text - 1);
    bool write = true;
    if (n < 0 && errno == ENOTSUP) {
        write = false;
    } else if (n >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text[n] = '\0';
        char* end = nullptr;
        unsigned long stored = std::strtoul(text + 2, &end, 16);
        write = end == text + 2 || static_cast<uint16_t>(stored) != value;
    } else {
        write = (value & kStoredBits) != DefaultStoredBits(st);
    }
    // The stored value first: writing it needs write permission, which the
    // read-only bit, set last, takes away.
    if (write) {
        char stored[16];
        int length = std::snprintf(stored, sizeof stored, "0x%x", static_cast<unsigned>(value));
        if (fsetxattr(handle, kAttributeName, stored, static_cast<size_t>(length), 0) != 0 && errno != ENOTSUP) {
            return DosCodeFromErrno(errno);
        }
    }
    bool wantReadOnly = (attr & ATTR_READONLY) != 0;
    if (wantReadOnly != ((st.st_mode & S_IWUSR) == 0)) {
        if (fchmod(handle, (st.st_mode & 07777) ^ S_IWUSR) != 0) return DosCodeFromErrno(errno);
    }
    return 0;
}

uint16_t GetAttributes(const char* name, uint16_t* attr) {
    std::string exactPath;
    Look look;
    if (uint16_t code = LookAt(name, exactPath, look); code != 0) return code;
    uint16_t stored = look.stored == Stored::Value ? look.value : DefaultStoredBits(look.st);
    *attr = Compose(look.st, stored);
    Remember(exactPath, look);
    // An open of the file may follow (GETFILEINFO): its status check may
    // use this status. A status this call took over from the call before
    // (the probe's open) stays what it was, tied to that descriptor; and so
    // does that descriptor's status, for the size and stamp reads after.
    CarryHandleStatus();
    if (look.recent) {
        CarryNamedStatus();
    } else {
        RememberNamedStatus(look.path, look.st);
    }
    return 0;
}

uint16_t SetAttributes(const char* name, uint16_t attr) {
    std::string exactPath;
    Look look;
    if (uint16_t code = LookAt(name, exactPath, look); code != 0) return code;
    // A FIFO, socket or device node keeps its mode: its attributes are not
    // the library's to change.
    if (!S_ISREG(look.st.st_mode) && !S_ISDIR(look.st.st_mode)) {
        Forget();
        return RC_ACCESSDENIED;
    }
    uint16_t value = static_cast<uint16_t>((attr & (ATTR_READONLY | kStoredBits)) |
                                           (S_ISDIR(look.st.st_mode) ? ATTR_DIRECTORY : 0));
    bool wantReadOnly = (attr & ATTR_READONLY) != 0;
    bool isReadOnly = (look.st.st_mode & S_IWUSR) == 0;
    // Writing an extended attribute needs write permission, so it goes
    // between the two possible permission changes: after making the file
    // writable, before making it read-only. Only the one bit changes, and
    // only when it has to.
    uint16_t code = 0;
    if (isReadOnly && !wantReadOnly) code = Chmod(look);
    if (code == 0) code = Store(look, value);
    if (code == 0 && !isReadOnly && wantReadOnly) code = Chmod(look);
    if (code != 0) {
        Forget();
        return code;
    }
    Remember(exactPath, look);
    return 0;
}

}  // namespace kestravo::host::posix
