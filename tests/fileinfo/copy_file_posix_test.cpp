// SPDX-License-Identifier: MIT
// The copy's cases that only POSIX has: other file systems (/dev/shm), a file
// size limit and a sparse gigabyte, pseudo-files of /proc and /sys, a child
// process under a resource limit, and a running program's text file.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <climits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "fileinfo/copy_file.h"
#include "fileinfo/file_info.h"
#include "fileinfo_support.h"
#include "frame/library_state.h"
#include "host/host.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CopyFileTest;
using testing::CStr;
using testing::HostStateOf;
using testing::Listing;
using testing::LocalSeconds;
using testing::MakeReadOnly;
using testing::RandomBytes;
using testing::ReadFile;
using testing::S;
using testing::SetMtime;
using testing::StatOf;
using testing::WriteFile;

// ---- Sources by destinations -------------------------------------------------

// A source of the copy table: its bytes are known in full, except for the
// big sparse one, whose data (at both ends) and size are.
struct TableSource {
    std::string what;
    std::string path;       // the host path, also the name given to COPYFILE
    std::string contents;   // every byte, when not sparse
    bool sparse = false;
    uint64_t size = 0;      // of the sparse one
    std::string head, tail; // its data at both ends
};

constexpr uint64_t kSparseSize = uint64_t{1} << 30;
constexpr size_t kSparseData = 64 * 1024;
// The file size limit, and where the full disk of the fault runs out.
constexpr uint64_t kLimit = 200000;

enum class Where { SameFileSystem, OtherFileSystem, FileSizeLimit, FullDisk };

const char* NameOf(Where w) {
    switch (w) {
        case Where::SameFileSystem: return "same file system";
        case Where::OtherFileSystem: return "another file system";
        case Where::FileSizeLimit: return "under a file size limit";
        case Where::FullDisk: return "onto a disk that fills up";
    }
    return "";
}

// A host copy that stops short after `g_room` bytes, as on a disk that
// fills up there: what fits is written, the rest is not.
uint64_t g_room = 0;
uint16_t CopyOntoFullDisk(uint16_t from, uint16_t to, host::CopyOutcome* outcome) {
    *outcome = host::CopyOutcome{};
    char buffer[8192];
    for (;;) {
        off_t at = static_cast<off_t>(outcome->written);
        ssize_t n = pread(from, buffer, sizeof buffer, at);
        if (n < 0) return testing::kReadFault;
        if (n == 0) return 0;
        size_t fits = outcome->written + static_cast<uint64_t>(n) <= g_room
                          ? static_cast<size_t>(n)
                          : static_cast<size_t>(g_room - outcome->written);
        if (fits != 0 && pwrite(to, buffer, fits, at) != static_cast<ssize_t>(fits)) return testing::kWriteFault;
        outcome->written += fits;
        if (fits != static_cast<size_t>(n)) {
            outcome->shortWrite = true;
            return 0;
        }
    }
}

uint64_t AllocatedBytes(const std::string& path) { return static_cast<uint64_t>(StatOf(path).st_blocks) * 512; }

std::string ReadRange(const std::string& path, uint64_t at, size_t n) {
    std::string out(n, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd < 0 ? -1 : pread(fd, out.data(), n, static_cast<off_t>(at));
    if (fd >= 0) close(fd);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

class CopyTable : public CopyFileTest {
protected:
    void SetUp() override {
        CopyFileTest::SetUp();
        char shm[] = "/dev/shm/kestravo-copy.XXXXXX";
        if (mkdtemp(shm) != nullptr) other_ = shm;
    }
    void TearDown() override {
        if (!other_.empty()) {
            for (const std::string& name : Listing(other_)) {
                chmod((other_ + "/" + name).c_str(), 0644);
                unlink((other_ + "/" + name).c_str());
            }
            rmdir(other_.c_str());
        }
        CopyFileTest::TearDown();
    }

    std::vector<TableSource> Sources() {
        std::vector<TableSource> sources;
        struct Dense {
            const char* what;
            size_t size;
        } dense[] = {
            {"empty", 0},          {"1 byte", 1},         {"8191 bytes", 8191},
            {"8192 bytes", 8192},  {"8193 bytes", 8193},  {"128 KiB - 1", 128 * 1024 - 1},
            {"128 KiB", 128 * 1024}, {"128 KiB + 1", 128 * 1024 + 1}, {"300 KiB + 17", 300 * 1024 + 17},
        };
        uint32_t seed = 0;
        for (const Dense& d : dense) {
            TableSource s;
            s.what = d.what;
            s.path = ShortPath("src" + std::to_string(++seed) + ".bin");
            s.contents = RandomBytes(d.size, seed);
            WriteFile(s.path, s.contents);
            sources.push_back(s);
        }
        TableSource sparse;
        sparse.what = "1 GiB sparse, data at both ends";
        sparse.path = ShortPath("sparse.bin");
        sparse.sparse = true;
        sparse.size = kSparseSize;
        sparse.head = RandomBytes(kSparseData, 50);
        sparse.tail = RandomBytes(kSparseData, 51);
        WriteFile(sparse.path, sparse.head);
        int fd = open(sparse.path.c_str(), O_WRONLY);
        EXPECT_EQ(pwrite(fd, sparse.tail.data(), kSparseData, static_cast<off_t>(kSparseSize - kSparseData)),
                  static_cast<ssize_t>(kSparseData));
        close(fd);
        sources.push_back(sparse);
        // Read-only and hidden, with a time the packed stamp cannot hold.
        for (const TableSource& s : sources) {
            SetMtime(s.path, LocalSeconds(2020, 1, 2, 3, 4, 5), 555555555);
            FILEINFO info = InfoOf(s.path);
            info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
            EXPECT_EQ(SetFileInfo(info), RC_OK);
        }
        // A pseudo-file: the kernel tells a size of 0, its reads give text.
        TableSource proc;
        proc.what = "/proc/version (size 0, with content)";
        proc.path = "/proc/version";
        proc.contents = ReadFile(proc.path);
        EXPECT_FALSE(proc.contents.empty());
        sources.push_back(proc);
        // A pseudo-file whose status tells a size (4096) its reads do not
        // deliver: the kernel's copy gives nothing, the reads tell the end.
        TableSource sys;
        sys.what = "/sys/devices/system/cpu/online (size 4096, a few bytes)";
        sys.path = "/sys/devices/system/cpu/online";
        if (access(sys.path.c_str(), R_OK) == 0) {
            sys.contents = ReadFile(sys.path);
            EXPECT_LT(sys.contents.size(), static_cast<size_t>(StatOf(sys.path).st_size));
            sources.push_back(sys);
        }
        return sources;
    }

    std::string other_;
};

// Every source of the table into every destination: the bytes (and the
// holes) that arrive, the attributes, the exact time and the result code a
// caller sees. The source is only read: it ends exactly as it was.
TEST_F(CopyTable, EverySourceIntoEveryDestination) {
    const std::vector<TableSource> sources = Sources();
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (Where where : {Where::SameFileSystem, Where::OtherFileSystem, Where::FileSizeLimit, Where::FullDisk}) {
        if (where == Where::OtherFileSystem &&
            (other_.empty() || StatOf(other_).st_dev == StatOf(dir()).st_dev)) {
            std::printf("[  SKIP    ] no other file system at /dev/shm\n");
            continue;
        }
        int n = 0;
        for (const TableSource& s : sources) {
            SCOPED_TRACE(s.what + " " + NameOf(where));
            // Names that fit a ShortStr at any depth of TMPDIR.
            const std::string file = "dst" + std::to_string(++n) + ".bin";
            const std::string destination =
                where == Where::OtherFileSystem ? other_ + "/" + file : ShortPath(file);
            // Every other destination exists, longer, and must be cut.
            if (n % 2 == 0) WriteFile(destination, RandomBytes(s.contents.size() + 20000, 99));
            const FILEINFO from = InfoOf(s.path);
            const struct stat source = StatOf(s.path);
            const auto before = HostStateOf(s.path);
            const uint64_t size = s.sparse ? s.size : s.contents.size();

            int code = -1;
            if (where == Where::FileSizeLimit) {
                const int status = testing::InChild([&] {
                    testing::LimitFileSize(kLimit);
                    return CopyFile(S(s.path), S(destination));
                });
                ASSERT_TRUE(WIFEXITED(status));
                code = WEXITSTATUS(status);
            } else {
                if (where == Where::FullDisk) {
                    g_room = kLimit;
                    host::Table().CopyData = CopyOntoFullDisk;
                }
                code = CopyFile(S(s.path), S(destination));
                host::ResetTable();
            }

            const bool fits = size <= kLimit || where == Where::SameFileSystem || where == Where::OtherFileSystem;
            EXPECT_EQ(code, fits ? RC_OK : RC_SHORTWRITE);
            const struct stat copy = StatOf(destination);
            if (!s.sparse) {
                const std::string copied = ReadFile(destination);
                EXPECT_TRUE(copied == (fits ? s.contents : s.contents.substr(0, kLimit)))
                    << copied.size() << " bytes";
            } else if (fits) {
                EXPECT_EQ(static_cast<uint64_t>(copy.st_size), s.size);
                EXPECT_TRUE(ReadRange(destination, 0, kSparseData) == s.head);
                EXPECT_TRUE(ReadRange(destination, s.size - kSparseData, kSparseData) == s.tail);
                // As sparse as the source: the holes stayed holes.
                EXPECT_LE(AllocatedBytes(destination), AllocatedBytes(s.path) + 64 * 1024);
            } else {
                // What was written is the start of the source: its first data
                // (the limit lies in the hole), or, on the full disk, all that fit.
                const uint64_t kept = static_cast<uint64_t>(copy.st_size);
                EXPECT_LE(kept, kLimit);
                EXPECT_GE(kept, where == Where::FullDisk ? kLimit : kSparseData);
                std::string expected = s.head + std::string(kept > kSparseData ? kept - kSparseData : 0, '\0');
                EXPECT_TRUE(ReadRange(destination, 0, static_cast<size_t>(kept)) == expected.substr(0, kept));
            }
            // The source's attributes and its time to the nanosecond, also
            // after a short write; the source as it was.
            const FILEINFO to = InfoOf(destination);
            EXPECT_EQ(+to.Attr, +from.Attr);
            EXPECT_EQ(+to.Time, +from.Time);
            EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
            EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
            EXPECT_EQ(HostStateOf(s.path), before);
            chmod(destination.c_str(), 0644);
            unlink(destination.c_str());
        }
    }
    EXPECT_EQ(State().PendingIoResult, 0);
}

// Runs op in a child process whose files may grow to at most limit bytes,
// as on a disk that fills up, and returns its result code.
int UnderFileSizeLimit(rlim_t limit, uint8_t (*op)(const ShortStr&, const ShortStr&)) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(200);
        // A move within one file system writes no data: make it copy.
        testing::MoveByCopyOnly();
        _exit(op(S("big.bin"), S("copy.bin")));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CopyFileTest, AShortWriteStopsTheCopyAndRenameErasesNothing) {
    const std::string contents = RandomBytes(30000, 11);
    // A limit inside a block gives a partial write; one on a block boundary
    // gives a write that transfers nothing.
    for (rlim_t limit : {rlim_t{10000}, rlim_t{16384}}) {
        for (bool rename : {false, true}) {
            SCOPED_TRACE(std::to_string(limit) + (rename ? " rename" : " copy"));
            MakeSource("big.bin", contents);
            MakeReadOnly(Path("big.bin"));
            unlink(Path("copy.bin").c_str());
            // A move makes its copy aside: the destination it would replace
            // stays as it was.
            if (rename) WriteFile(Path("copy.bin"), "the old destination");
            const auto before = HostStateOf(Path("big.bin"));
            const FILEINFO from = InfoOf("big.bin");
            const std::vector<std::string> listing = Listing(dir());

            EXPECT_EQ(UnderFileSizeLimit(limit, rename ? RenameFile : CopyFile), RC_SHORTWRITE);

            EXPECT_TRUE(ReadFile(Path("big.bin")) == contents);
            EXPECT_EQ(HostStateOf(Path("big.bin")), before);
            if (rename) {
                EXPECT_EQ(ReadFile(Path("copy.bin")), "the old destination");
                EXPECT_EQ(Listing(dir()), listing);
                continue;
            }
            EXPECT_TRUE(ReadFile(Path("copy.bin")) == contents.substr(0, limit));
            // Both files were closed and both got their attributes and stamp.
            const FILEINFO to = InfoOf("copy.bin");
            EXPECT_EQ(+to.Attr, +from.Attr);
            EXPECT_EQ(+to.Time, +from.Time);
            chmod(Path("big.bin").c_str(), 0644);
            chmod(Path("copy.bin").c_str(), 0644);
        }
    }
}

// A read-only, hidden program that is running: the create of a copy over it
// is refused (ETXTBSY) after its read-only bit was cleared for the create.
// The caller ends at the create's check, and the program keeps its bytes,
// its mode and its stored attributes.
TEST_F(CopyFileTest, ACreateRefusedByARunningProgramPutsItsAttributesBack) {
    WriteFile(Path("prog"), ReadFile("/bin/sleep"));
    ASSERT_EQ(chmod(Path("prog").c_str(), 0755), 0);
    FILEINFO info = InfoOf("prog");
    info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
    ASSERT_EQ(SetFileInfo(info), RC_OK);
    WriteFile(Path("a.txt"), "new contents");

    const std::string program = Path("prog");
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        execl(program.c_str(), "prog", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Wait until the child runs the program (its executable is prog).
    bool running = false;
    for (int i = 0; i < 200 && !running; ++i) {
        char exe[PATH_MAX];
        ssize_t n = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe);
        running = n > 0 && std::string(exe, static_cast<size_t>(n)) == program;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!running) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "cannot run a program from " << dir();
    }
    const struct stat before = StatOf(Path("prog"));
    const FILEINFO saved = InfoOf("prog");

    EXPECT_EXIT(CopyFile(S("a.txt"), S("prog")), ::testing::ExitedWithCode(RC_ACCESSDENIED),
                "Runtime error 005 at 0001:0301\\.");

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(StatOf(Path("prog")).st_mode, before.st_mode);
    EXPECT_EQ(+InfoOf("prog").Attr, +saved.Attr);
    EXPECT_TRUE(ReadFile(Path("prog")) == ReadFile("/bin/sleep"));
}

}  // namespace
}  // namespace kestravo
