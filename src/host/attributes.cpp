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

#include "host/posix_ops.h"
#include "host/resolve.h"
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

// Writes the whole attribute value when the stored one differs, or, with
// nothing stored, when the bits differ from what an unmarked file reads as.
uint16_t Store(const std::string& path, const struct stat& st, uint16_t value) {
    uint16_t stored = 0;
    switch (ReadStored(path, &stored)) {
        case Stored::Unsupported:
            return 0;
        case Stored::Value:
            if (stored == value) return 0;
            break;
        case Stored::Absent:
            if ((value & kStoredBits) == DefaultStoredBits(st)) return 0;
            break;
    }
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    if (setxattr(path.c_str(), kAttributeName, text, static_cast<size_t>(length), 0) != 0) {
        return errno == ENOTSUP ? 0 : DosCodeFromErrno(errno);
    }
    return 0;
}

uint16_t Chmod(const std::string& path, const struct stat& st) {
    mode_t mode = (st.st_mode & 07777) ^ S_IWUSR;
    return chmod(path.c_str(), mode) == 0 ? 0 : DosCodeFromErrno(errno);
}

uint16_t StatNamed(const char* name, struct stat* st, std::string* path) {
    return OnNamedFile(name, [&](const std::string& candidate) {
        if (stat(candidate.c_str(), st) != 0) return errno;
        *path = candidate;
        return 0;
    });
}

}  // namespace

uint16_t GetAttributes(const char* name, uint16_t* attr) {
    struct stat st;
    std::string path;
    if (uint16_t code = StatNamed(name, &st, &path); code != 0) return code;
    uint16_t stored = 0;
    if (ReadStored(path, &stored) != Stored::Value) stored = DefaultStoredBits(st);
    *attr = Compose(st, stored);
    return 0;
}

uint16_t SetAttributes(const char* name, uint16_t attr) {
    struct stat st;
    std::string path;
    if (uint16_t code = StatNamed(name, &st, &path); code != 0) return code;
    uint16_t value = static_cast<uint16_t>((attr & (ATTR_READONLY | kStoredBits)) |
                                           (S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : 0));
    bool wantReadOnly = (attr & ATTR_READONLY) != 0;
    bool isReadOnly = (st.st_mode & S_IWUSR) == 0;
    // Writing an extended attribute needs write permission, so it goes
    // between the two possible permission changes: after making the file
    // writable, before making it read-only. Only the one bit changes, and
    // only when it has to.
    if (isReadOnly && !wantReadOnly) {
        if (uint16_t code = Chmod(path, st); code != 0) return code;
    }
    if (uint16_t code = Store(path, st, value); code != 0) return code;
    if (!isReadOnly && wantReadOnly) {
        if (uint16_t code = Chmod(path, st); code != 0) return code;
    }
    return 0;
}

}  // namespace kestravo::host::posix
