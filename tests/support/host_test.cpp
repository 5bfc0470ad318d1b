// SPDX-License-Identifier: MIT
// The shared setup steps on POSIX.
#include "support/host_files.h"
#include "support/host_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/common/drives.h"
#include "host/posix/ops.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// Here and in the one-line steps below, the result is only whether the system call returned 0.
// errno stays as the call left it, so a caller can still read the reason right after a false.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

// The mode is replaced as a whole, so execute bits go too; on a directory that takes away the
// right to search it.
bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }

bool ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool SetModificationTime(const std::string& path, int64_t seconds, long nanoseconds) {
    // utimensat takes the access time first and the modification time second. Both get the same
    // value, so this step moves the access time as well.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A path that stat cannot read gives the all-zero mark, so two marks of a missing file compare
// equal: equal marks alone do not show that the file exists.
FileMark MarkOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    // Seconds and nanoseconds are joined in one count: 5 s and 7 ns give 5000000007.
    return {static_cast<uint32_t>(st.st_mode),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

FileTimes TimesOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {ns(st.st_atim), ns(st.st_mtim), ns(st.st_ctim)};
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it fails when n is not
// open.
bool StandardHandleIsOpen(int n) { return fcntl(n, F_GETFD) != -1; }

std::string DosWorkingDirectory() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    std::string dos = "C:";
    // "/tmp/x" becomes "C:\tmp\x": the leading slash supplies the backslash after the colon.
    for (const char* p = cwd; *p; ++p) dos += *p == '/' ? '\\' : *p;
    return dos;
}

// ---- Links, and what support/host_files.h reads (the names and compare suites)

uint16_t IoFaultCode(bool writing) { return host::posix::DosCodeFromTransferErrno(EIO, writing); }

bool ResizeFile(const std::string& path, int64_t size) {
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool MakeHardLink(const std::string& target, const std::string& link) {
    // The parameter link hides the system call of the same name, hence the "::".
    return ::link(target.c_str(), link.c_str()) == 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

// Reads the errno of the failed symlink, so call it straight after MakeSymbolicLink returns false,
// before another call can overwrite it.
std::string NoSymbolicLinks() { return std::string("symlink: ") + std::strerror(errno); }

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the string is built from the returned length. The -1
    // for a path that is no link ends as "".
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

bool MakeWritable(const std::string& path) { return chmod(path.c_str(), 0644) == 0; }

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests the owner's write bit rather than trying access, so the answer is the same for root, whom
// the bit does not stop. A missing file gives false.
bool IsReadOnly(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::string HostWorkingDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

bool SetDriveDirectory(char, const std::string&) { return false; }

bool StoreDosAttributes(const std::string& path, uint8_t attributes) {
    char text[8];
    // The longest text, "0xff", fits with its null. Only the n characters are stored, without the
    // null.
    const int n = std::snprintf(text, sizeof text, "0x%x", attributes);
    return setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<size_t>(n), 0) == 0;
}

std::string SecondDriveName(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    // A file directly under the root is refused too: the part before its slash would be an empty
    // directory name.
    if (slash == std::string::npos || slash == 0) return "";
    // For "/tmp/t/src.txt", D is mapped to "/tmp/t" and the result is "D:\src.txt".
    host::SetDrive('D', {hostPath.substr(0, slash), ""});
    return "D:\\" + hostPath.substr(slash + 1);
}

bool UnderWine() { return false; }

// Walks the tree depth first, with keys relative to the first directory: file "a" in "sub" is
// stored as "sub/a". A directory that cannot be opened adds no entries, so it looks like an empty
// one.
std::map<std::string, Entry> Snapshot(const std::string& dir, const std::string& prefix) {
    std::map<std::string, Entry> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat records a symbolic link as itself, so the walk never follows one out of the tree
        // or round in a loop.
        if (lstat(path.c_str(), &st) != 0) continue;
        Entry entry{st.st_mode, st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, "",
                    int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec, ""};
        char stored[64];
        ssize_t got = lgetxattr(path.c_str(), "user.DOSATTRIB", stored, sizeof stored);
        if (got > 0) entry.dosAttrib.assign(stored, static_cast<size_t>(got));
        // Only regular files are read; opening a FIFO here could block. For a link, its text
        // serves as the contents.
        if (S_ISREG(st.st_mode)) {
            entry.contents = ReadFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            if (n > 0) entry.contents.assign(target, static_cast<size_t>(n));
        }
        out[prefix + name] = entry;
        if (S_ISDIR(st.st_mode)) {
            // A directory's times move when entries are made or removed in it, even if the change
            // is undone, so they are zeroed to keep them out of comparisons.
            out[prefix + name].mtimeNs = 0;
            out[prefix + name].ctimeNs = 0;
            for (auto& [k, v] : Snapshot(path, prefix + name + "/")) out[k] = v;
        }
    }
    closedir(d);
    return out;
}

// ---- The file information, copy and move suites' steps ----------------------

uint32_t PermissionsOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type bits. 0 can mean mode 0000 as well as an unreadable file.
    return stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 07777) : 0;
}

std::string StoredAttributes(const std::string& path) {
    char value[64];
    const ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

bool KeepsEveryAttributeBit(const std::string& path) {
    // Tries a throwaway attribute and removes it again. The file must be writable for this, and
    // its status-change time moves, so probe before taking a MarkOf or Snapshot to compare.
    const bool keeps = setxattr(path.c_str(), "user.kestravo-probe", "1", 1, 0) == 0;
    if (keeps) removexattr(path.c_str(), "user.kestravo-probe");
    return keeps;
}

bool KeepsHiddenAndSystem(const std::string& path) { return KeepsEveryAttributeBit(path); }

FileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

uint32_t LinkCount(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_nlink) : 0;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    // stat would follow the link and report its target, so lstat is needed.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

// SIGALRM's default action ends the process. A later call replaces the pending alarm, and 0
// cancels it.
void EndAfterSeconds(unsigned seconds) { alarm(seconds); }

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool ChangeStatus(const std::string& path) { return chmod(path.c_str(), 0600) == 0; }

std::string DirectoryOnAnotherFileSystem() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char shm[] = "/dev/shm/kestravo-copy.XXXXXX";
    return mkdtemp(shm) != nullptr ? shm : "";
}

bool MakeSparseFile(const std::string& path, int64_t size) {
    // O_TRUNC drops an existing file's data first, so none of its old blocks remain when ftruncate
    // sets the size.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    return made;
}

bool WriteFileAt(const std::string& path, int64_t offset, const std::string& bytes) {
    // Without O_CREAT or O_TRUNC the file must already exist, and bytes outside the written range
    // stay. A short write counts as failure.
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                         static_cast<ssize_t>(bytes.size());
    close(fd);
    return written;
}

std::string ReadFileAt(const std::string& path, int64_t offset, size_t count) {
    std::string out(count, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : pread(fd, out.data(), count, static_cast<off_t>(offset));
    if (fd >= 0) close(fd);
    // Cut to what was read: offset 8 and count 4 in a 10-byte file give 2 bytes. A failure gives
    // "", as does an offset at the end.
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t AllocatedBytesOf(const std::string& path) {
    struct stat st {};
    // st_blocks counts units of 512 bytes, not the file system's block size: 8 blocks are 4096
    // bytes.
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

int64_t FreeBytesAt(const std::string& path) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return -1;
    // f_bavail leaves out the blocks reserved for root and is counted in f_frsize units: 1000 of
    // 4096 bytes give 4096000.
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

bool MakeStandardInput(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    // dup2 closes the old descriptor 0 and returns the new number, so success is 0 here.
    return fd >= 0 && dup2(fd, 0) == 0;
}

// Opens nothing and ignores the path; held_ keeps its default false, and Release has no process to
// end.
HeldOpen::HeldOpen(const std::string&) : why_("POSIX has no share modes: no process can keep others out of a file") {}
HeldOpen::~HeldOpen() = default;
bool HeldOpen::Release() { return false; }

}  // namespace kestravo::testing
