// SPDX-License-Identifier: MIT
// The copy's cases that only POSIX has: a child process under a file size
// limit, and a running program's text file.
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
