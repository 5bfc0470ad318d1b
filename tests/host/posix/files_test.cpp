// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/posix/ops.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::StatOf;
using testing::WriteFile;

// Drives the file entries of the host table on real files: opening, creating, erasing, seeking,
// transferring and identifying. Results are checked twice where it matters, by the DOS code
// returned and by what the file system then holds. Handles are the descriptors themselves, so the
// tests pass them to lseek and fcntl, and pass pipe ends to the host as handles. Checks that close
// descriptors or lower process limits run in forked children, which report by exit status, so that
// the test process keeps its own state.
constexpr uint16_t kFileExists = RC_FILEEXISTS;
constexpr uint16_t kBadHandle = RC_INVALIDHANDLE;

const host::HostOps& Ops() { return host::Table(); }

// For checks inside a forked child: print what went wrong and end it.
constexpr int kCannotSetUp = 77;
// Null means success. It leaves by _exit so that the child does not run the exit handlers or flush
// the buffers it inherited from the test process; stderr is unbuffered, so the message still gets
// out.
[[noreturn]] void ChildResult(const char* failure) {
    if (failure != nullptr) std::fprintf(stderr, "%s\n", failure);
    _exit(failure == nullptr ? 0 : 1);
}

using HostFiles = testing::TempDirTest;

TEST_F(HostFiles, ReadOnlyFilesAndDirectoriesRefuseEveryWritingUseEvenForRoot) {
    // CI runs as root, for whom the kernel would allow all of this: the
    // layer itself must refuse.
    WriteFile(Path("ro.txt"), "keep");
    ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    // Each entry is also named in another case, and the file with a trailing dot, so the refusal
    // has to rest on what the lookup finds and not on the spelling.
    for (const char* name : {"ro.txt", "RO.TXT", "ro.txt.", "sub", "SUB"}) {
        SCOPED_TRACE(name);
        uint16_t handle = 0;
        EXPECT_EQ(Ops().OpenExisting(name, &handle), RC_ACCESSDENIED);
        EXPECT_EQ(Ops().CreateTruncate(name, &handle), RC_ACCESSDENIED);
        EXPECT_EQ(Ops().Delete(name), RC_ACCESSDENIED);
        // Creating anew fails because the name is taken, whatever its permissions, hence a
        // different code from the three above.
        EXPECT_EQ(Ops().CreateNew(name, &handle), kFileExists);
    }
    EXPECT_EQ(ReadFile(Path("ro.txt")), "keep");
    // A refusal must not have changed the mode on its way.
    EXPECT_EQ(StatOf(Path("ro.txt")).st_mode & 07777, 0444u);
    EXPECT_TRUE(Exists(Path("sub")));

    // The same file with the owner's write bit opens and erases.
    ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0644), 0);
    uint16_t handle = 0;
    ASSERT_EQ(Ops().OpenExisting("RO.TXT", &handle), 0);
    EXPECT_EQ(Ops().Close(handle), 0);
    EXPECT_EQ(Ops().Delete("Ro.Txt"), 0);
    EXPECT_FALSE(Exists(Path("ro.txt")));
}

TEST_F(HostFiles, OpenAndEraseTellAMissingFileFromAMissingPath) {
    WriteFile(Path("plain"), "x");
    // Only a missing last part counts as a missing file. A missing directory, a plain file used as
    // a directory or an unknown drive makes it a missing path.
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"missing.txt", RC_FILENOTFOUND},
        {"nodir\\missing.txt", RC_PATHNOTFOUND},
        {"plain\\x", RC_PATHNOTFOUND},
        {"Q:\\plain", RC_PATHNOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t handle = 0;
        EXPECT_EQ(Ops().OpenExisting(c.name, &handle), c.code);
        EXPECT_EQ(Ops().Delete(c.name), c.code);
        host::FileId id{};
        EXPECT_EQ(Ops().Identify(c.name, &id), c.code);
    }
}

TEST_F(HostFiles, CreateTruncateCutsTheFileFoundAndCreatesUnderTheGivenSpelling) {
    WriteFile(Path("Data.bin"), "old contents");
    uint16_t handle = 0;
    ASSERT_EQ(Ops().CreateTruncate("DATA.BIN", &handle), 0);
    EXPECT_GE(handle, host::kFirstFileHandle);
    EXPECT_EQ(Ops().Close(handle), 0);
    EXPECT_EQ(StatOf(Path("Data.bin")).st_size, 0);
    // The file found keeps its spelling on disk; a second file in the caller's spelling would mean
    // that the lookup was passed over.
    EXPECT_FALSE(Exists(Path("DATA.BIN")));

    ASSERT_EQ(Ops().CreateTruncate("New.Txt.", &handle), 0);
    size_t done = 0;
    EXPECT_EQ(Ops().Write(handle, "abc", 3, &done), 0);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(Ops().Close(handle), 0);
    // For a new file the given case is kept and the trailing dot is dropped.
    EXPECT_EQ(ReadFile(Path("New.Txt")), "abc");
    EXPECT_EQ(Ops().CreateTruncate("nodir\\x", &handle), RC_PATHNOTFOUND);
}

// A link that leads nowhere is no file to cut, and creating through it
// would make a file under a name the caller never gave: refused as a name
// that is not a regular file is, in any spelling, and nothing is made.
TEST_F(HostFiles, CreateTruncateRefusesALinkThatLeadsNowhere) {
    ASSERT_EQ(symlink("nowhere", Path("Dangling").c_str()), 0);
    for (const char* name : {"Dangling", "DANGLING"}) {
        SCOPED_TRACE(name);
        uint16_t handle = 0;
        EXPECT_EQ(Ops().CreateTruncate(name, &handle), RC_ACCESSDENIED);
        // A refused call leaves the handle variable as it was.
        EXPECT_EQ(handle, 0);
    }
    EXPECT_FALSE(Exists(Path("nowhere")));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and fail, as the target does not exist.
    ASSERT_EQ(lstat(Path("Dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(HostFiles, CreateNewRefusesEveryExistingNameAndFollowsNoLink) {
    WriteFile(Path("There.txt"), "x");
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("There.txt", Path("link").c_str()), 0);
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"There.txt", kFileExists}, {"THERE.TXT", kFileExists}, {"dangling", kFileExists},
        {"LINK", kFileExists},      {"nodir\\x", RC_PATHNOTFOUND}, {"Fresh.dat", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t handle = 0;
        EXPECT_EQ(Ops().CreateNew(c.name, &handle), c.code);
        // Only the fresh name yields a handle, and only that one may be closed.
        if (c.code == 0) {
            EXPECT_GE(handle, host::kFirstFileHandle);
            EXPECT_EQ(Ops().Close(handle), 0);
        }
    }
    EXPECT_TRUE(Exists(Path("Fresh.dat")));
    // Creating through the dangling link would have made this file.
    EXPECT_FALSE(Exists(Path("nowhere")));
    EXPECT_EQ(ReadFile(Path("There.txt")), "x");
}

TEST_F(HostFiles, EraseRemovesTheFileFoundOrTheLinkItself) {
    WriteFile(Path("Target"), "t");
    // The target is read-only to show that its mode does not stand in the way of erasing the link.
    ASSERT_EQ(chmod(Path("Target").c_str(), 0444), 0);
    ASSERT_EQ(symlink("Target", Path("Alias").c_str()), 0);
    EXPECT_EQ(Ops().Delete("alias"), 0);
    EXPECT_FALSE(Exists(Path("Alias")));
    EXPECT_TRUE(Exists(Path("Target")));
    // Without the owner's write bit, erasing the target under its own name would be refused.
    ASSERT_EQ(chmod(Path("Target").c_str(), 0644), 0);
    EXPECT_EQ(Ops().Delete("TARGET."), 0);
    EXPECT_FALSE(Exists(Path("Target")));
}

TEST_F(HostFiles, TransfersPositionsAndSize) {
    uint16_t handle = 0;
    ASSERT_EQ(Ops().CreateTruncate("f.bin", &handle), 0);
    size_t done = 0;
    ASSERT_EQ(Ops().Write(handle, "hello world", 11, &done), 0);
    EXPECT_EQ(done, 11);
    // The rows share one handle and so build on each other, starting at 11 after the write: 6,
    // then 6 - 2 = 4, then 11 - 1 = 10. The fourth would land at 11 - 20 = -9, so it is refused
    // and the position stays 10. Reordering the rows changes the expected values.
    struct Case {
        int64_t offset;
        host::Whence whence;
        uint16_t code;
        uint32_t position;
    } cases[] = {
        {6, host::Whence::Begin, 0, 6},
        {-2, host::Whence::Current, 0, 4},
        {-1, host::Whence::End, 0, 10},
        {-20, host::Whence::End, RC_INVALIDPARAM, 10},  // unchanged
        {-1, host::Whence::Begin, 0, 0xFFFFFFFFu},  // the offset is unsigned 32-bit
        {1, host::Whence::Current, 0, 0},           // 2^32, reported modulo 2^32
        {0x100000003LL, host::Whence::Begin, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        uint32_t position = 12345;
        EXPECT_EQ(Ops().Seek(handle, c.offset, c.whence, &position), c.code);
        if (c.code == 0) {
            EXPECT_EQ(position, c.position);
        }
        // Asks the kernel directly, which also covers the refused row. The mask is needed after
        // the sixth row, where the real offset is 0x100000000 and only its low 32 bits, 0, are
        // compared.
        EXPECT_EQ(lseek(handle, 0, SEEK_CUR) & 0xFFFFFFFF, c.position);
    }
    uint64_t size = 0;
    EXPECT_EQ(Ops().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 11u);
    // No mask here: the last row's offset 0x100000003 must have been cut to 3 before the seek, not
    // just in the reported position.
    EXPECT_EQ(lseek(handle, 0, SEEK_CUR), 3);  // the size query does not move
    char buffer[100];
    EXPECT_EQ(Ops().Read(handle, buffer, sizeof buffer, &done), 0);
    // Reading from offset 3 gives the 8 bytes left of the 11, although 100 were asked for.
    EXPECT_EQ(std::string(buffer, done), "lo world");
    EXPECT_EQ(Ops().Read(handle, buffer, sizeof buffer, &done), 0);  // the end: no error
    EXPECT_EQ(done, 0);

    // A closed handle is a bad one for every entry.
    EXPECT_EQ(Ops().Close(handle), 0);
    // Nothing may be opened between the first close and these checks, since the system would hand
    // out the freed number again and make the handle valid.
    EXPECT_EQ(Ops().Close(handle), kBadHandle);
    EXPECT_EQ(Ops().Read(handle, buffer, 1, &done), kBadHandle);
    EXPECT_EQ(Ops().Write(handle, buffer, 1, &done), kBadHandle);
    EXPECT_EQ(Ops().FileSize(handle, &size), kBadHandle);
    uint32_t position = 0;
    EXPECT_EQ(Ops().Seek(handle, 0, host::Whence::Begin, &position), kBadHandle);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // A pipe has no position, so this is a valid handle that still cannot seek.
    EXPECT_EQ(Ops().Seek(static_cast<uint16_t>(pipeEnds[0]), 0, host::Whence::Current, &position),
              RC_SEEKERROR);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(HostFiles, ReadsGatherUntilTheCountFromAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        // The pauses make the pieces arrive apart. A single read on a pipe returns what is there,
        // perhaps only "ab", so the host has to go on reading until it has all six bytes.
        for (const char* piece : {"ab", "cd", "ef"}) {
            if (write(ends[1], piece, 2) != 2) _exit(1);
            usleep(20000);
        }
        _exit(0);
    }
    // The parent must give up its writing end, or the read would never see the end of the pipe if
    // the child stopped early.
    close(ends[1]);
    char buffer[8];
    size_t done = 0;
    EXPECT_EQ(Ops().Read(static_cast<uint16_t>(ends[0]), buffer, 6, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "abcdef");
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

// The bodies of the forked checks below, each in a child of its own.
[[noreturn]] void OpenWithTheLowDescriptorsFree() {
    // With 3 and 4 free the host would hand them out first.
    close(3);
    close(4);
    uint16_t handle = 0;
    if (Ops().OpenExisting("f.txt", &handle) != 0) ChildResult("open failed");
    if (handle < host::kFirstFileHandle) ChildResult("a standard handle for a file");
    // F_GETFD fails on a closed descriptor, so -1 for both means that no low number stayed in use.
    if (fcntl(3, F_GETFD) != -1 || fcntl(4, F_GETFD) != -1) ChildResult("a low descriptor left open");
    if ((fcntl(handle, F_GETFD) & FD_CLOEXEC) == 0) ChildResult("no close-on-exec");
    ChildResult(nullptr);
}

[[noreturn]] void OpenWithSixteenBitsOfDescriptorsUsed() {
    // The limit has to lie above 0x10000 so that a descriptor of that number can exist at all.
    // Raising the hard limit takes privilege, hence the separate status for a failed setup.
    rlimit limit{70000, 70000};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(kCannotSetUp);
    // Fills every free number from 5 to 0xFFFF with a copy of stderr. The next free one from there
    // is 0x10000, which would become 0 if squeezed into a 16-bit handle.
    for (int fd = 5; fd <= 0xFFFF; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && dup2(2, fd) != fd) ChildResult("cannot fill descriptors");
    }
    uint16_t handle = 0;
    if (Ops().OpenExisting("f.txt", &handle) != RC_TOOMANYFILES) ChildResult("open gave a handle");
    if (fcntl(0x10000, F_GETFD) != -1) ChildResult("the descriptor was left open");
    if (Ops().CreateNew("new.txt", &handle) != RC_TOOMANYFILES) ChildResult("create gave a handle");
    // The name can already be on disk by the time the descriptor proves too large, so a failed
    // create must take it away again.
    if (access("new.txt", F_OK) == 0) ChildResult("create left its file");
    ChildResult(nullptr);
}

[[noreturn]] void WriteUnderAFileSizeLimit() {
    // By default this signal ends the process; when it is ignored, a write at the limit fails with
    // EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildResult("cannot set the size limit");
    uint16_t handle = 0;
    if (Ops().CreateTruncate("big.bin", &handle) != 0) ChildResult("create failed");
    static char buffer[4096];
    size_t done = 0;
    if (Ops().Write(handle, buffer, sizeof buffer, &done) != 0) ChildResult("the first write failed");
    // Of the 4096 bytes only 1000 fit, and the entry reports success with that count. The next
    // write starts at the limit and gives success with a count of 0.
    if (done != 1000) ChildResult("the first write did not stop at the limit");
    if (Ops().Write(handle, buffer, 10, &done) != 0) ChildResult("a write at the limit failed");
    if (done != 0) ChildResult("a write at the limit wrote");
    ChildResult(nullptr);
}

TEST_F(HostFiles, AFileNeverGetsAStandardHandle) {
    WriteFile(Path("f.txt"), "x");
    // EXPECT_EXIT runs the body in a child, so closing descriptors 3 and 4 there does not disturb
    // the test process.
    EXPECT_EXIT(OpenWithTheLowDescriptorsFree(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostFiles, ADescriptorBeyondSixteenBitsIsNoHandleAndLeavesNoFile) {
    WriteFile(Path("f.txt"), "x");
    // Forked by hand because EXPECT_EXIT accepts one expected outcome, while here the setup status
    // must lead to a skip and not to a failure.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) OpenWithSixteenBitsOfDescriptorsUsed();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotSetUp) GTEST_SKIP() << "the descriptor limit cannot be raised";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HostFiles, AWriteStoppedByTheFileSizeLimitIsShortNotAFailure) {
    EXPECT_EXIT(WriteUnderAFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostFiles, IdentifyTellsOneFileUnderTwoNamesFromTwoFiles) {
    ASSERT_EQ(mkdir(Path("Sub").c_str(), 0755), 0);
    WriteFile(Path("Sub/a.txt"), "a");
    WriteFile(Path("Sub/b.txt"), "b");
    ASSERT_EQ(symlink("Sub/a.txt", Path("link").c_str()), 0);
    host::FileId a{}, b{}, c{}, d{};
    ASSERT_EQ(Ops().Identify("Sub\\a.txt", &a), 0);
    ASSERT_EQ(Ops().Identify("SUB\\A.TXT.", &b), 0);
    ASSERT_EQ(Ops().Identify("link", &c), 0);
    ASSERT_EQ(Ops().Identify("sub/b.txt", &d), 0);
    // Another case, a trailing dot and a symbolic link all lead to the same identity; a neighbour
    // in the same directory has another.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, d);
}

}  // namespace
}  // namespace kestravo
