// SPDX-License-Identifier: MIT
// COPYFILE, and RENAMEFILE where it copies, on every host: every source into
// every destination, the copy's bytes, attributes and exact time, the names
// as the caller spelled them, one file under two names, missing and
// unreachable names, a deep directory. The cases only POSIX has are in
// copy_file_posix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileinfo/copy_file.h"
#include "fileinfo/file_info.h"
#include "fileinfo_support.h"
#include "frame/library_state.h"
#include "host/host.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/temp_dir.h"
#include "support/zone.h"

namespace kestravo {
namespace {

using testing::CopyFileTest;
using testing::CStr;
using testing::Exists;
using testing::HostStateOf;
using testing::IsReadOnly;
using testing::Listing;
using testing::LocalSeconds;
using testing::MakeReadOnly;
using testing::RandomBytes;
using testing::ReadFile;
using testing::S;
using testing::SetMtime;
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
        const uint64_t at = outcome->written;
        size_t n = 0;
        if (!testing::ReadAt(from, at, buffer, sizeof buffer, &n)) return testing::kReadFault;
        if (n == 0) return 0;
        size_t fits = outcome->written + n <= g_room ? n : static_cast<size_t>(g_room - outcome->written);
        if (fits != 0 && !testing::WriteAt(to, at, buffer, fits)) return testing::kWriteFault;
        outcome->written += fits;
        if (fits != n) {
            outcome->shortWrite = true;
            return 0;
        }
    }
}

uint64_t AllocatedBytes(const std::string& path) {
    const int64_t bytes = testing::AllocatedBytesOf(path);
    EXPECT_GE(bytes, 0) << path;
    return static_cast<uint64_t>(bytes);
}

std::string ReadRange(const std::string& path, uint64_t at, size_t n) {
    return testing::ReadFileAt(path, static_cast<int64_t>(at), n);
}

class CopyTable : public CopyFileTest {
protected:
    void SetUp() override {
        CopyFileTest::SetUp();
        other_ = testing::DirectoryOnAnotherFileSystem();
    }
    void TearDown() override {
        if (!other_.empty()) {
            for (const std::string& name : Listing(other_)) {
                testing::MakeWritable(other_ + "/" + name);
                testing::RemoveFile(other_ + "/" + name);
            }
            testing::RemoveEmptyDirectory(other_);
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
        EXPECT_TRUE(testing::MakeSparseFile(sparse.path, static_cast<int64_t>(kSparseSize)));
        EXPECT_TRUE(testing::WriteFileAt(sparse.path, 0, sparse.head));
        EXPECT_TRUE(testing::WriteFileAt(sparse.path, static_cast<int64_t>(kSparseSize - kSparseData), sparse.tail));
        sources.push_back(sparse);
        // Read-only and hidden, with a time the packed stamp cannot hold.
        for (const TableSource& s : sources) {
            SetMtime(s.path, LocalSeconds(2020, 1, 2, 3, 4, 5), 555555555);
            FILEINFO info = InfoOf(s.path);
            info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
            EXPECT_EQ(SetFileInfo(info), RC_OK);
        }
        // The pseudo-files of Linux.
        if (testing::kWindowsHost) return sources;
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
        if (Exists(sys.path)) {
            sys.contents = ReadFile(sys.path);
            EXPECT_LT(static_cast<int64_t>(sys.contents.size()), testing::FileSizeOf(sys.path));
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
            (other_.empty() || testing::IdentityOf(other_).volume == testing::IdentityOf(dir()).volume)) {
            std::printf("[  SKIP    ] no other file system (POSIX: /dev/shm)\n");
            continue;
        }
        if (where == Where::FileSizeLimit && !testing::kProcessFileSizeLimit) {
            std::printf("[  SKIP    ] Windows has no file size limit for a process\n");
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
            const int64_t sourceTime = testing::TimesOf(s.path).modified;
            const auto before = HostStateOf(s.path);
            const uint64_t size = s.sparse ? s.size : s.contents.size();

            int code = -1;
            if (where == Where::FileSizeLimit) {
                code = testing::ExitCodeUnderFileSizeLimit(kLimit, [&] { return CopyFile(S(s.path), S(destination)); });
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
            const int64_t copySize = testing::FileSizeOf(destination);
            if (!s.sparse) {
                const std::string copied = ReadFile(destination);
                EXPECT_TRUE(copied == (fits ? s.contents : s.contents.substr(0, kLimit)))
                    << copied.size() << " bytes";
            } else if (fits) {
                EXPECT_EQ(copySize, static_cast<int64_t>(s.size));
                EXPECT_TRUE(ReadRange(destination, 0, kSparseData) == s.head);
                EXPECT_TRUE(ReadRange(destination, s.size - kSparseData, kSparseData) == s.tail);
                // As sparse as the source: the holes stayed holes.
                EXPECT_LE(AllocatedBytes(destination), AllocatedBytes(s.path) + 64 * 1024);
            } else {
                // What was written is the start of the source: its first data
                // (the limit lies in the hole), or, on the full disk, all that fit.
                const uint64_t kept = static_cast<uint64_t>(copySize);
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
            EXPECT_EQ(testing::TimesOf(destination).modified, sourceTime);
            EXPECT_EQ(HostStateOf(s.path), before);
            testing::MakeWritable(destination);
            testing::RemoveFile(destination);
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
        {ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE, false},
        {ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM, true},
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
            ASSERT_TRUE(MakeReadOnly(Path(destination)));
        }
        const FILEINFO from = InfoOf(source);
        ASSERT_EQ(+from.Attr & ATTR_READONLY, c.attr & ATTR_READONLY);
        // Hidden and system, and a cleared archive bit, need a file system
        // that keeps them (on POSIX one with extended attributes; wine shows
        // every file as archive).
        if (testing::KeepsHiddenAndSystem(Path(source))) {
            ASSERT_EQ(from.Attr & ~ATTR_ARCHIVE, c.attr & ~ATTR_ARCHIVE);
        }
        if (testing::KeepsEveryAttributeBit(Path(source))) {
            ASSERT_EQ(+from.Attr, c.attr);
        }
        const auto before = HostStateOf(Path(source));

        ASSERT_EQ(CopyFile(S(source), S(destination)), RC_OK);

        EXPECT_EQ(ReadFile(Path(destination)), "payload " + source);
        EXPECT_EQ(HostStateOf(Path(source)), before);
        const FILEINFO to = InfoOf(destination);
        EXPECT_EQ(+to.Attr, +from.Attr);
        EXPECT_EQ(+to.Time, +from.Time);
        EXPECT_EQ(IsReadOnly(Path(destination)), IsReadOnly(Path(source)));
        EXPECT_EQ(testing::StoredAttributes(Path(destination)), testing::StoredAttributes(Path(source)));
    }
}

// The copy's modification time is the source's to the host's finest unit
// (the nanosecond on POSIX, 100 ns on Windows): at an odd second (which the
// packed stamp cannot hold), to the 100 ns, and in both passes of the hour
// that daylight saving time repeats, where a time rebuilt from the stamp
// would be an hour off for one of them.
TEST_F(CopyFileTest, TheCopyCarriesTheSourcesExactModificationTime) {
    // The zone with the repeated hour: set for the process on POSIX; on
    // Windows the rows in it run where it is the system's zone.
    testing::InZone zone("America/New_York");
    const std::string noZone = testing::ZoneUnavailable("America/New_York");
    struct Case {
        time_t seconds;
        long nanoseconds;
        const char* what;
        bool inRepeatedHour;
    } cases[] = {
        {1636266600, 123456789, "01:30 EST, the second pass of the repeated hour", true},
        {1636263000, 5, "01:30 EDT, the first pass", true},
        {LocalSeconds(2021, 6, 1, 10, 0, 3), 123456789, "10:00:03.123456789", false},
        {LocalSeconds(2021, 6, 1, 10, 0, 3), 123456700, "10:00:03.1234567, a time to the 100 ns", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inRepeatedHour && !noZone.empty()) {
            std::printf("[  SKIP    ] %s: %s\n", c.what, noZone.c_str());
            continue;
        }
        WriteFile(Path("src.txt"), c.what);
        SetMtime(Path("src.txt"), c.seconds, c.nanoseconds);
        const auto before = HostStateOf(Path("src.txt"));
        ASSERT_EQ(COPYFILE(CStr("src.txt").get(), CStr("dst.txt").get()), RC_OK);
        const int64_t copied = testing::TimesOf(Path("dst.txt")).modified;
        EXPECT_EQ(copied, int64_t{c.seconds} * 1000000000 + c.nanoseconds - c.nanoseconds % testing::kFileTimeUnitNs);
        EXPECT_EQ(HostStateOf(Path("src.txt")), before);
        EXPECT_EQ(+InfoOf("dst.txt").Time, +InfoOf("src.txt").Time);
    }
}

TEST_F(CopyFileTest, WorksOnTheNamesExactlyAsTheCallerSpelledThem) {
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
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
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
    ASSERT_TRUE(testing::MakeHardLink(Path("report.txt"), Path("hard.txt")));
    std::string upper = Here("report.txt");
    for (char& ch : upper) ch = UpCase(ch);
    std::vector<std::string> names = {
        "REPORT.TXT", Here("report.txt"), upper, Here("sub\\..\\report.txt"), "report.txt.", "hard.txt",
    };
    // Windows lets only some users make a symbolic link, and wine makes none.
    if (testing::MakeSymbolicLink("report.txt", Path("soft.txt"))) {
        names.push_back("soft.txt");
        names.push_back(Here("soft.txt"));
    } else {
        std::printf("[  SKIP    ] the names through a symbolic link: %s\n", testing::NoSymbolicLinks().c_str());
    }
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

TEST_F(CopyFileTest, RenameMovesTheVeryFileItReadAndErasesItOnlyAfterTheCopy) {
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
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
        if (c.readOnly) {
            ASSERT_TRUE(MakeReadOnly(Path(c.sourcePath)));
        }
        const FILEINFO from = InfoOf(c.source);

        ASSERT_EQ(RENAMEFILE(CStr(c.source).get(), CStr(c.destination).get()), RC_OK);

        EXPECT_FALSE(Exists(Path(c.sourcePath)));
        const std::string destinationPath = c.destinationPath;
        EXPECT_TRUE(ReadFile(Path(destinationPath)) == contents);
        const FILEINFO to = InfoOf(c.destination);
        EXPECT_EQ(+to.Attr, +from.Attr);
        EXPECT_EQ(+to.Time, +from.Time);
        EXPECT_EQ(IsReadOnly(Path(destinationPath)), c.readOnly);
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
    ASSERT_TRUE(MakeReadOnly(Path("target.txt")));
    if (!testing::MakeSymbolicLink("target.txt", Path("alias.txt"))) GTEST_SKIP() << testing::NoSymbolicLinks();
    const auto before = HostStateOf(Path("target.txt"));
    const FILEINFO from = InfoOf("target.txt");
    ASSERT_EQ(+from.Attr, ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY);

    ASSERT_EQ(RENAMEFILE(CStr("alias.txt").get(), CStr("moved.txt").get()), RC_OK);

    EXPECT_FALSE(Exists(Path("alias.txt")));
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

// A working directory whose own path is over 300 characters long (longer
// than Windows' MAX_PATH), and names below it that a DOS name of at most 255
// characters reaches: GETFILEINFO, COPYFILE and RENAMEFILE find, make and
// move the files there, by a name relative to it and by one that goes down
// two more directories.
TEST_F(CopyFileTest, FilesUnderAPathOf300CharactersAreReached) {
    std::string deep = dir();
    std::string relative;
    const std::string component(60, 'd');
    for (int i = 0; deep.size() < 300; ++i) {
        deep += (testing::kWindowsHost ? "\\" : "/") + component + std::to_string(i);
        ASSERT_TRUE(testing::MakeDirectory(deep)) << deep.size() << " characters";
    }
    ASSERT_TRUE(testing::MakeDirectory(deep + (testing::kWindowsHost ? "\\" : "/") + "sub"));
    ASSERT_TRUE(testing::MakeDirectory(deep + (testing::kWindowsHost ? "\\sub\\" : "/sub/") + "inner"));
    if (!testing::ChangeDirectory(deep)) GTEST_SKIP() << "the host refuses a working directory of " << deep.size()
                                                       << " characters";
    const std::string contents = RandomBytes(20000, 300);
    const auto hostPath = [&](const std::string& name) {
        std::string path = deep + (testing::kWindowsHost ? "\\" : "/") + name;
        if (!testing::kWindowsHost) std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    };
    struct Case {
        const char* source;
        const char* copy;
        const char* moved;
    } cases[] = {
        {"src.txt", "copy.txt", "moved.txt"},
        {"sub\\inner\\src.txt", "sub\\inner\\copy.txt", "sub\\moved.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        WriteFile(hostPath(c.source), contents);
        SetMtime(hostPath(c.source), LocalSeconds(2020, 1, 2, 3, 4, 5), 555555500);
        const FILEINFO from = InfoOf(c.source);
        EXPECT_EQ(+from.Size, 20000);
        ASSERT_EQ(COPYFILE(CStr(c.source).get(), CStr(c.copy).get()), RC_OK);
        EXPECT_TRUE(ReadFile(hostPath(c.copy)) == contents);
        EXPECT_EQ(testing::TimesOf(hostPath(c.copy)).modified, testing::TimesOf(hostPath(c.source)).modified);
        ASSERT_EQ(RENAMEFILE(CStr(c.copy).get(), CStr(c.moved).get()), RC_OK);
        EXPECT_FALSE(Exists(hostPath(c.copy)));
        EXPECT_TRUE(ReadFile(hostPath(c.moved)) == contents);
        EXPECT_EQ(+InfoOf(c.moved).Time, +from.Time);
    }
    // The drive table knows the deep directory as the current one.
    EXPECT_EQ(COPYFILE(CStr("src.txt").get(), CStr("src.txt").get()), RC_SAMEFILE);
    EXPECT_EQ(State().PendingIoResult, 0);
    ASSERT_TRUE(testing::ChangeDirectory(dir()));
}

}  // namespace
}  // namespace kestravo
