// SPDX-License-Identifier: MIT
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
#include "support/zone.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Exists;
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

class CopyFileTest : public testing::FileInfoDirTest {
protected:
    // A source file with known bytes and a stamp with nanoseconds that the
    // packed stamp cannot hold, so that any rewrite of its time shows.
    void MakeSource(const std::string& name, const std::string& contents) {
        // A source left read-only by an earlier case is made anew: only root
        // may write over it.
        unlink(Path(name).c_str());
        WriteFile(Path(name), contents);
        SetMtime(Path(name), LocalSeconds(2020, 1, 2, 3, 4, 5), 555555555);
    }
};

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

TEST_F(CopyFileTest, TheCopyGetsTheSourcesAttributesAndTheSourceKeepsItsOwn) {
    struct Case {
        uint16_t attr;
        bool readOnlyDestination;  // an existing read-only destination
    } cases[] = {
        {ATTR_ARCHIVE, false},
        {ATTR_READONLY | ATTR_ARCHIVE, false},
        {ATTR_READONLY, true},
        {0, true},
        {ATTR_ARCHIVE, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string source = "in" + std::to_string(n) + ".txt";
        const std::string destination = "out" + std::to_string(n) + ".txt";
        ++n;
        MakeSource(source, "payload " + source);
        FILEINFO set = InfoOf(source);
        set.Attr = c.attr;
        ASSERT_EQ(SetFileInfo(set), RC_OK);
        if (c.readOnlyDestination) {
            WriteFile(Path(destination), "old and longer contents");
            MakeReadOnly(Path(destination));
        }
        const FILEINFO from = InfoOf(source);
        ASSERT_EQ(+from.Attr & ATTR_READONLY, c.attr & ATTR_READONLY);
        const auto before = HostStateOf(Path(source));

        ASSERT_EQ(CopyFile(S(source), S(destination)), RC_OK);

        EXPECT_EQ(ReadFile(Path(destination)), "payload " + source);
        EXPECT_EQ(HostStateOf(Path(source)), before);
        const FILEINFO to = InfoOf(destination);
        EXPECT_EQ(+to.Attr, +from.Attr);
        EXPECT_EQ(+to.Time, +from.Time);
        EXPECT_EQ(StatOf(Path(destination)).st_mode & S_IWUSR,
                  StatOf(Path(source)).st_mode & S_IWUSR);
    }
}

// The copy's modification time is the source's to the nanosecond: at an
// odd second (which the packed stamp cannot hold) and in both passes of the
// hour that daylight saving time repeats, where a time rebuilt from the
// stamp would be an hour off for one of them.
TEST_F(CopyFileTest, TheCopyCarriesTheSourcesExactModificationTime) {
    if (!testing::HasZone("America/New_York")) GTEST_SKIP() << "no zone data for America/New_York";
    testing::InZone zone("America/New_York");
    struct Case {
        time_t seconds;
        long nanoseconds;
        const char* what;
    } cases[] = {
        {1636266600, 123456789, "01:30 EST, the second pass of the repeated hour"},
        {1636263000, 5, "01:30 EDT, the first pass"},
        {LocalSeconds(2021, 6, 1, 10, 0, 3), 123456789, "10:00:03.123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("src.txt"), c.what);
        SetMtime(Path("src.txt"), c.seconds, c.nanoseconds);
        const auto before = HostStateOf(Path("src.txt"));
        ASSERT_EQ(COPYFILE(CStr("src.txt").get(), CStr("dst.txt").get()), RC_OK);
        const timespec copied = StatOf(Path("dst.txt")).st_mtim;
        EXPECT_EQ(copied.tv_sec, c.seconds);
        EXPECT_EQ(copied.tv_nsec, c.nanoseconds);
        EXPECT_EQ(HostStateOf(Path("src.txt")), before);
        EXPECT_EQ(+InfoOf("dst.txt").Time, +InfoOf("src.txt").Time);
    }
}

TEST_F(CopyFileTest, WorksOnTheNamesExactlyAsTheCallerSpelledThem) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    // Decoys stand where the normalised paths of the sources point.
    WriteFile(Path("NOTESTAR.GZ"), "decoy");
    WriteFile(Path("in.txt"), "decoy");
    struct Case {
        std::string source, destination, sourcePath, destinationPath;
    } cases[] = {
        {"notes.tar.gz", "backup.tar.gz", "notes.tar.gz", "backup.tar.gz"},
        {".profile", ".profile.bak", ".profile", ".profile.bak"},
        {"sub\\in.txt", "sub\\Out.Txt", "sub/in.txt", "sub/Out.Txt"},
        {"Mixed.Case", "lower", "Mixed.Case", "lower"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        MakeSource(c.sourcePath, "from " + c.sourcePath);
        const std::vector<std::string> before = Listing(dir());
        ASSERT_EQ(COPYFILE(CStr(c.source).get(), CStr(c.destination).get()), RC_OK);
        EXPECT_EQ(ReadFile(Path(c.destinationPath)), "from " + c.sourcePath);
        // Exactly one new name, the one the caller gave.
        std::vector<std::string> expected = before;
        if (c.destinationPath.find('/') == std::string::npos) {
            expected.push_back(c.destinationPath);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(Listing(dir()), expected);
    }
    EXPECT_EQ(Listing(Path("sub")), (std::vector<std::string>{"Out.Txt", "in.txt"}));
    EXPECT_EQ(ReadFile(Path("NOTESTAR.GZ")), "decoy");
    EXPECT_EQ(ReadFile(Path("in.txt")), "decoy");
}

TEST_F(CopyFileTest, OneFileUnderTwoNamesIsLeftWhole) {
    const std::string contents = RandomBytes(10000, 5);
    MakeSource("report.txt", contents);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(link(Path("report.txt").c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("report.txt", Path("soft.txt").c_str()), 0);
    std::string upper = Here("report.txt");
    for (char& ch : upper) ch = UpCase(ch);
    const std::string names[] = {
        "REPORT.TXT",
        Here("report.txt"),
        upper,
        Here("sub\\..\\report.txt"),
        "report.txt.",
        "hard.txt",
        "soft.txt",
        Here("soft.txt"),
    };
    const auto before = HostStateOf(Path("report.txt"));
    const std::vector<std::string> listing = Listing(dir());
    for (const std::string& other : names) {
        SCOPED_TRACE(other);
        EXPECT_EQ(CopyFile(S("report.txt"), S(other)), RC_SAMEFILE);
        EXPECT_EQ(CopyFile(S(other), S("report.txt")), RC_SAMEFILE);
        EXPECT_EQ(RenameFile(S("report.txt"), S(other)), RC_SAMEFILE);
        EXPECT_EQ(RenameFile(S(other), S("report.txt")), RC_SAMEFILE);
        EXPECT_TRUE(ReadFile(Path("report.txt")) == contents);
        EXPECT_EQ(HostStateOf(Path("report.txt")), before);
        EXPECT_EQ(Listing(dir()), listing);
    }
    // Equal normalised paths do not decide: the split drops the relative
    // directory of sub\report.txt, which is another file and gets the copy.
    EXPECT_EQ(CopyFile(S("report.txt"), S("sub\\report.txt")), RC_OK);
    EXPECT_TRUE(ReadFile(Path("sub/report.txt")) == contents);
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(CopyFileTest, AMissingSourceCreatesNothingAndChangesNothing) {
    WriteFile(Path("keep.txt"), "keep");
    const auto kept = HostStateOf(Path("keep.txt"));
    struct Case {
        std::string source;
        uint8_t code;
    } cases[] = {
        {"missing.txt", RC_FILENOTFOUND},
        {"nodir\\missing.txt", RC_PATHNOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(CopyFile(S(c.source), S("new.txt")), c.code);
        EXPECT_EQ(CopyFile(S(c.source), S("keep.txt")), c.code);
        EXPECT_EQ(RenameFile(S(c.source), S("keep.txt")), c.code);
        EXPECT_FALSE(Exists(Path("new.txt")));
        EXPECT_EQ(ReadFile(Path("keep.txt")), "keep");
        EXPECT_EQ(HostStateOf(Path("keep.txt")), kept);
    }
}

// Names that reach no host file: refused before anything is probed or made.
TEST_F(CopyFileTest, NamesThatReachNoHostFileAreRefused) {
    WriteFile(Path("a.txt"), "short");
    struct Case {
        std::string source, destination;
    } cases[] = {
        {"a.txt", "\\\\server\\share\\b.txt"},
        {"a.txt", std::string("b.txt\0c", 7)},
        {"a.txt", "q:\\b.txt"},
        {"a.txt", ""},
    };
    const std::vector<std::string> listing = Listing(dir());
    const auto before = HostStateOf(Path("a.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        EXPECT_EQ(CopyFile(S(c.source), S(c.destination)), RC_PATHNOTFOUND);
        EXPECT_EQ(RenameFile(S(c.source), S(c.destination)), RC_PATHNOTFOUND);
        EXPECT_EQ(CopyFile(S(c.destination), S(c.source)), RC_PATHNOTFOUND);
        EXPECT_EQ(Listing(dir()), listing);
        EXPECT_EQ(ReadFile(Path("a.txt")), "short");
        EXPECT_EQ(HostStateOf(Path("a.txt")), before);
    }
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

TEST_F(CopyFileTest, RenameMovesTheVeryFileItReadAndErasesItOnlyAfterTheCopy) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    // The normalised path of sub\file.txt is file.txt here: it must survive.
    WriteFile(Path("FILE.TXT"), "decoy");
    struct Case {
        std::string source, sourcePath, destination, destinationPath;
        bool readOnly;
    } cases[] = {
        {"plain.txt", "plain.txt", "moved1.txt", "moved1.txt", false},
        {"locked.txt", "locked.txt", "moved2.txt", "moved2.txt", true},
        {"sub\\file.txt", "sub/file.txt", "moved3.txt", "moved3.txt", false},
        {"notes.tar.gz", "notes.tar.gz", Here("sub\\notes.tar.gz"), "sub/notes.tar.gz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string contents = RandomBytes(9000, 3) + c.source;
        MakeSource(c.sourcePath, contents);
        if (c.readOnly) MakeReadOnly(Path(c.sourcePath));
        const FILEINFO from = InfoOf(c.source);

        ASSERT_EQ(RENAMEFILE(CStr(c.source).get(), CStr(c.destination).get()), RC_OK);

        EXPECT_FALSE(Exists(Path(c.sourcePath)));
        const std::string destinationPath = c.destinationPath;
        EXPECT_TRUE(ReadFile(Path(destinationPath)) == contents);
        const FILEINFO to = InfoOf(c.destination);
        EXPECT_EQ(+to.Attr, +from.Attr);
        EXPECT_EQ(+to.Time, +from.Time);
        EXPECT_EQ((StatOf(Path(destinationPath)).st_mode & S_IWUSR) == 0, c.readOnly);
    }
    EXPECT_EQ(ReadFile(Path("FILE.TXT")), "decoy");
    EXPECT_EQ(State().PendingIoResult, 0);
}

// Moving a symbolic link erases the link. The file it points to was only
// read: it must end exactly as it was, read-only and hidden included.
TEST_F(CopyFileTest, RenameOfALinkLeavesTheFileBehindItAsItWas) {
    const std::string contents = RandomBytes(9000, 7);
    MakeSource("target.txt", contents);
    FILEINFO hidden = InfoOf("target.txt");
    hidden.Attr = ATTR_ARCHIVE | ATTR_HIDDEN;
    ASSERT_EQ(SetFileInfo(hidden), RC_OK);
    MakeReadOnly(Path("target.txt"));
    ASSERT_EQ(symlink("target.txt", Path("alias.txt").c_str()), 0);
    const auto before = HostStateOf(Path("target.txt"));
    const FILEINFO from = InfoOf("target.txt");
    ASSERT_EQ(+from.Attr, ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY);

    ASSERT_EQ(RENAMEFILE(CStr("alias.txt").get(), CStr("moved.txt").get()), RC_OK);

    struct stat st;
    EXPECT_NE(lstat(Path("alias.txt").c_str(), &st), 0);
    EXPECT_TRUE(ReadFile(Path("moved.txt")) == contents);
    EXPECT_TRUE(ReadFile(Path("target.txt")) == contents);
    EXPECT_EQ(HostStateOf(Path("target.txt")), before);
    EXPECT_EQ(+InfoOf("target.txt").Attr, +from.Attr);
    EXPECT_EQ(+InfoOf("moved.txt").Attr, +from.Attr);
    EXPECT_EQ(State().PendingIoResult, 0);
}

// The create of a destination in a directory that does not exist fails, and
// the caller ends at that check.
TEST_F(CopyFileTest, ADestinationThatCannotBeCreatedIsFatal) {
    WriteFile(Path("a.txt"), "x");
    EXPECT_EXIT(CopyFile(S("a.txt"), S("nodir\\b.txt")),
                ::testing::ExitedWithCode(RC_PATHNOTFOUND), "Runtime error 003 at 0001:0301\\.");
    EXPECT_EQ(ReadFile(Path("a.txt")), "x");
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
