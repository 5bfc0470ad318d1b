// SPDX-License-Identifier: MIT
// Only regular files are opened: FIFOs, sockets and device nodes are refused
// by every host entry that opens a file, creates over one or changes its
// attributes, from their status alone and before anything happens to them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::StatOf;
using testing::WriteFile;

const host::HostOps& Ops() { return host::Table(); }

class HostSpecialFiles : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A relative name: the working directory may be deeper than the
        // 108 bytes a socket address holds.
        std::strcpy(address.sun_path, "sock");
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socket_ = s;
        // A null device of our own, where the machine lets us make one, so
        // that a fault here could never reach the system's /dev/null.
        hasDevice_ = mknod(Path("null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    }
    void TearDown() override {
        if (socket_ >= 0) close(socket_);
        TempDirTest::TearDown();
    }
    std::vector<std::string> Specials() const {
        std::vector<std::string> names = {"fifo", "FIFO", "sock"};
        if (hasDevice_) names.push_back("null");
        return names;
    }
    int socket_ = -1;
    bool hasDevice_ = false;
};

// Each entry answers 5 at once (a child with an alarm shows that nothing
// hangs), and the file keeps its mode, its times and its lack of a stored
// attribute. The system's own /dev/null and /dev/zero are only opened, never
// created over or changed.
TEST_F(HostSpecialFiles, EveryEntryThatOpensOrChangesAFileRefusesThem) {
    std::vector<std::string> names = Specials();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const struct stat before = StatOf(Path(name == "FIFO" ? "fifo" : name));
        int status = testing::InChild([&] {
            alarm(5);
            uint16_t handle = 0;
            if (Ops().OpenExisting(name.c_str(), &handle) != RC_ACCESSDENIED) return 10;
            if (Ops().OpenForReading(name.c_str(), &handle) != RC_ACCESSDENIED) return 11;
            if (Ops().CreateTruncate(name.c_str(), &handle) != RC_ACCESSDENIED) return 12;
            if (Ops().SetAttributes(name.c_str(), ATTR_ARCHIVE) != RC_ACCESSDENIED) return 13;
            if (Ops().SetAttributes(name.c_str(), ATTR_READONLY | ATTR_HIDDEN) != RC_ACCESSDENIED) return 14;
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
        const std::string path = Path(name == "FIFO" ? "fifo" : name);
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        char value[32];
        EXPECT_LT(lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value), 0);
    }
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        uint16_t handle = 0;
        EXPECT_EQ(Ops().OpenExisting(device, &handle), RC_ACCESSDENIED);
        EXPECT_EQ(Ops().OpenForReading(device, &handle), RC_ACCESSDENIED);
    }
}

// A writer blocked in its open, waiting for a reader: a probe that opened the
// FIFO would let it through and, closing at once, kill its first write with
// SIGPIPE. Refused by status, the FIFO is never opened: the writer still
// waits, and a real reader then gets its message.
TEST_F(HostSpecialFiles, AWriterWaitingOnAFifoIsNeitherReleasedNorKilled) {
    const std::string fifo = Path("fifo");
    pid_t writer = fork();
    if (writer == 0) {
        alarm(10);
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) _exit(20);
        _exit(write(fd, "hello", 5) == 5 ? 0 : 21);
    }
    ASSERT_GT(writer, 0);
    usleep(100000);  // let the writer reach its open
    uint16_t handle = 0;
    EXPECT_EQ(Ops().OpenExisting("fifo", &handle), RC_ACCESSDENIED);
    EXPECT_EQ(Ops().OpenForReading("fifo", &handle), RC_ACCESSDENIED);
    usleep(100000);
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer was let through";
    int reader = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    close(reader);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_STREQ(got, "hello");
}

// The probe's open answers for reading and writing but asks for reading
// only: a read-only file gives 5 from it and opens for reading; neither
// open changes the file's status in any way.
TEST_F(HostSpecialFiles, TheProbeAnswersForWritingWithoutAskingToWrite) {
    WriteFile(Path("rw.txt"), "writable");
    WriteFile(Path("ro.txt"), "read-only");
    ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
    for (const char* name : {"rw.txt", "ro.txt"}) {
        SCOPED_TRACE(name);
        const bool readOnly = std::strcmp(name, "ro.txt") == 0;
        const struct stat before = StatOf(Path(name));
        uint16_t handle = 0;
        ASSERT_EQ(Ops().OpenExisting(name, &handle), readOnly ? RC_ACCESSDENIED : 0);
        if (!readOnly) {
            EXPECT_EQ(fcntl(handle, F_GETFL) & O_ACCMODE, O_RDONLY);
            EXPECT_EQ(Ops().Close(handle), 0);
        }
        ASSERT_EQ(Ops().OpenForReading(name, &handle), 0);
        EXPECT_EQ(fcntl(handle, F_GETFL) & O_ACCMODE, O_RDONLY);
        char buffer[16];
        size_t done = 0;
        EXPECT_EQ(Ops().Read(handle, buffer, sizeof buffer, &done), 0);
        EXPECT_EQ(std::string(buffer, done), readOnly ? "read-only" : "writable");
        EXPECT_EQ(Ops().Close(handle), 0);
        const struct stat after = StatOf(Path(name));
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A descriptor limit of 5 leaves no handle above the standard ones: "too
// many open files" (4), not the "invalid parameter" of the failed F_DUPFD.
TEST_F(HostSpecialFiles, ADescriptorLimitOfFiveLeavesNoHandle) {
    WriteFile(Path("f.txt"), "x");
    int status = testing::InChild([] {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        struct rlimit rl = {5, 5};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return testing::kChildSkip;
        uint16_t handle = 0;
        if (Ops().OpenExisting("f.txt", &handle) != RC_TOOMANYFILES) return 10;
        if (Ops().OpenForReading("f.txt", &handle) != RC_TOOMANYFILES) return 11;
        if (Ops().CreateTruncate("g.txt", &handle) != RC_TOOMANYFILES) return 12;
        return 0;
    });
    if (testing::Skipped(status)) GTEST_SKIP() << "cannot lower RLIMIT_NOFILE";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_FALSE(testing::Exists(Path("g.txt")));
}

}  // namespace
}  // namespace kestravo
