// SPDX-License-Identifier: MIT
// Operands that only POSIX has (a directory of mode 0555, FIFOs with and
// without a writer, a socket, device nodes of the test's own) × every
// operation that takes a file name: the documented code at once (the
// probe's 5, or the fatal error 5 at the open or create that refuses them),
// never a hang, an endless copy or a wrong answer, and nothing changed or
// created. Then files on a read-only mount: read as usual, never written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare_support.h"
#include "compare/special_operands.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Record;

class SpecialOperands : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::MakeFile(Path("plain.txt"), "an ordinary file");
        ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("locked").c_str(), 0555), 0);
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
        ASSERT_EQ(mkfifo(Path("busyfifo").c_str(), 0644), 0);
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "sock");
        ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Device nodes of our own, for the operations that would write: a
        // fault there can never reach the system's /dev/null.
        devices_ = mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                   mknod(Path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    void TearDown() override {
        close(socket_);
        TempDirTest::TearDown();
    }
    int socket_ = -1;
    bool devices_ = false;
};

TEST_F(SpecialOperands, EveryOperationRefusesThemAtOnceAndChangesNothing) {
    // A writer blocked in its open of busyfifo, waiting for a reader.
    const std::string busy = Path("busyfifo");
    pid_t writer = fork();
    if (writer == 0) {
        alarm(30);
        int fd = open(busy.c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, "x", 1) == 1 ? 0 : 20);
    }
    ASSERT_GT(writer, 0);

    // The folder and the system's devices are in special_operands_test.cpp.
    std::vector<std::pair<std::string, bool>> operands = {
        {"locked", true}, {"fifo", true}, {"busyfifo", true}, {"sock", true}};
    if (devices_) {
        operands.push_back({"zero", true});
        operands.push_back({"null", true});
    } else {
        std::printf("[  SKIP    ] no device nodes of our own: the write roles of devices are not run\n");
    }
    const int rows = testing::ExpectEveryOperationRefuses(operands, dir());
    std::printf("[  TABLE   ] %d rows of operand × operation\n", rows);

    // The writer still waits (no probe let it through or killed it); a real
    // reader then gets its byte.
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO's writer was let through";
    int reader = open(busy.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 1);
    close(reader);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Files on a read-only mount (a bind mount in a private mount namespace):
// the probe answers 5, as for any file that may not be written, and every
// operation that only reads them works; SETFILEINFO's open, the copy's
// create and the move's erase there end at their own checks; nothing on the
// mount changes.
TEST_F(SpecialOperands, FilesOnAReadOnlyMountAreReadAndNeverWritten) {
    ASSERT_EQ(mkdir(Path("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("ro").c_str(), 0755), 0);
    testing::MakeFile(Path("data/one.txt"), "abcdef");
    testing::MakeFile(Path("data/two.txt"), "abcxyz");
    testing::WriteFile(Path("data/RESULT"), testing::ResultBytes(0, 0, 0, {}));
    const auto before = testing::Snapshot(Path("data"));
    const std::string data = Path("data");
    const std::string ro = Path("ro");
    int status = testing::InChild([&] {
        if (unshare(CLONE_NEWNS) != 0) return testing::kChildSkip;
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return testing::kChildSkip;
        if (mount(data.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) return testing::kChildSkip;
        if (mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return testing::kChildSkip;
        }
        if (FILEEXIST(CStr("ro\\one.txt").get()) != RC_ACCESSDENIED) return 10;
        FILEINFO info = Record("ro\\one.txt");
        if (GETFILEINFO(&info) != RC_OK || info.Size != 6) return 11;
        if (COPYFILE(CStr("ro\\one.txt").get(), CStr("copy.txt").get()) != RC_OK) return 12;
        if (testing::ReadFile(ro + "/../copy.txt") != "abcdef") return 13;
        testing::Outcome compared = testing::RunCompare("ro\\one.txt", "ro\\two.txt");
        if (compared.code != RC_OK) return 14;
        FILEINFO result = Record("ro\\RESULT");
        if (OPENCOMPAREFILE(&result) != RC_OK) return 15;
        if (GETCOMPAREERRNUM(&result) != 0) return 16;
        CLOSECOMPAREFILE(&result);
        // SETFILEINFO's open, as one for reading and writing, is refused
        // there: in return mode it gives 5 and tells the open's check.
        kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
        info.Attr = ATTR_READONLY;
        info.Time = 0x00210000;  // 1980-01-01
        if (SETFILEINFO(&info) != RC_ACCESSDENIED) return 17;
        kestravo_fatal_info fatal{};
        if (kestravo_last_fatal(&fatal) != 1 || fatal.offset != site::kSetInfoOpen) return 18;
        return 0;
    });
    if (testing::Skipped(status)) GTEST_SKIP() << "no private mount namespace with a read-only bind mount here";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_EQ(testing::Changed(before, testing::Snapshot(Path("data")), {}), std::set<std::string>{});

    // The create of a copy there, and the erase of a moved source.
    for (int which = 0; which < 2; ++which) {
        EXPECT_EXIT(
            {
                if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(data.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                    _exit(99);
                }
                if (which == 0) {
                    COPYFILE(CStr("plain.txt").get(), CStr("ro\\new.txt").get());
                } else {
                    RENAMEFILE(CStr("ro\\one.txt").get(), CStr("moved.txt").get());
                }
            },
            ::testing::ExitedWithCode(RC_ACCESSDENIED),
            testing::FatalLine(RC_ACCESSDENIED, which == 0 ? site::kCopyCreateDest : site::kRenameErase));
    }
    EXPECT_EQ(testing::Changed(before, testing::Snapshot(Path("data")), {}), std::set<std::string>{});
    EXPECT_EQ(testing::ReadFile(Path("moved.txt")), "abcdef");
}

}  // namespace
}  // namespace kestravo
