// SPDX-License-Identifier: MIT
// Operands that are not regular files (directories, a directory of mode
// 0555, FIFOs with and without a writer, a socket, devices) × every
// operation that takes a file name: the documented code at once (the probe's
// 5, or the fatal error 5 at the open or create that refuses them), never a
// hang, an endless copy or a wrong answer, and nothing changed or created.
// Then files on a read-only mount: read as usual, never written.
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
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;

FILEINFO Record(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return info;
}

// How an operation ends in a child: the code it returned, or the number and
// site of its fatal error.
struct End {
    bool returned;
    int value;      // the code, or the fatal error's number
    uint16_t site;  // of a fatal error
};

End Returned(int code) { return {true, code, 0}; }
End Fatal(int number, uint16_t site) { return {false, number, site}; }

// Runs call in a child with an alarm, and tells how it ended.
End RunInChild(const std::function<int()>& call, std::string& trouble) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {true, -1, 0};
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        dup2(err[1], 2);
        testing::FixClock({0, 0, 0, 0});
        int code = call();
        char text[16];
        int n = std::snprintf(text, sizeof text, "%d", code);
        (void)!write(out[1], text, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    std::string got;
    std::string fatal;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) fatal.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
        trouble = "ended by signal " + std::to_string(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
        return {true, -1, 0};
    }
    if (!got.empty()) return Returned(std::stoi(got));
    static const std::regex line("^Runtime error ([0-9]{3}) at 0001:([0-9A-F]{4})\\.\n$");
    std::smatch m;
    if (!std::regex_match(fatal, m, line)) {
        trouble = "neither a result nor one fatal line: '" + fatal + "'";
        return {true, -1, 0};
    }
    if (WEXITSTATUS(status) != std::stoi(m[1].str()) % 256) trouble = "exit status differs from the number";
    return Fatal(std::stoi(m[1].str()), static_cast<uint16_t>(std::stoul(m[2].str(), nullptr, 16)));
}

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

    struct Operand {
        std::string name;
        bool mayWrite;  // may be handed to the operations that would write it
    };
    std::vector<Operand> operands = {{"folder", true},    {"locked", true},      {"fifo", true},
                                     {"busyfifo", true},  {"sock", true},        {"/dev/zero", false},
                                     {"/dev/null", false}};
    if (devices_) {
        operands.push_back({"zero", true});
        operands.push_back({"null", true});
    } else {
        std::printf("[  SKIP    ] no device nodes of our own: the write roles of devices are not run\n");
    }

    struct Use {
        const char* what;
        bool writes;  // names the operand as a file to write
        std::function<int(const std::string&)> call;
        End expected;
    };
    const std::vector<Use> uses = {
        {"FILEEXIST", false, [](const std::string& x) { return FILEEXIST(CStr(x).get()); }, Returned(RC_ACCESSDENIED)},
        {"GETFILEINFO", false,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             return GETFILEINFO(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"SETFILEINFO", true,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             info.Attr = ATTR_READONLY | ATTR_HIDDEN;
             info.Time = 0x2A430000;
             return SETFILEINFO(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kSetInfoOpen)},
        {"COPYFILE from it", false, [](const std::string& x) { return COPYFILE(CStr(x).get(), CStr("copy").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COPYFILE onto it", true,
         [](const std::string& x) { return COPYFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"RENAMEFILE from it", true,
         [](const std::string& x) { return RENAMEFILE(CStr(x).get(), CStr("moved").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"RENAMEFILE onto it", true,
         [](const std::string& x) { return RENAMEFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"COMPAREFILE first", false, [](const std::string& x) { return testing::RunCompare(x, "plain.txt").code; },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COMPAREFILE second", false, [](const std::string& x) { return testing::RunCompare("plain.txt", x).code; },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"OPENCOMPAREFILE", false,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             return OPENCOMPAREFILE(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kOpenCompareOpen)},
    };

    const struct stat devNull = testing::StatOf("/dev/null");
    int rows = 0;
    for (const Operand& operand : operands) {
        for (const Use& use : uses) {
            if (use.writes && !operand.mayWrite) continue;
            SCOPED_TRACE(operand.name + " × " + use.what);
            const auto before = testing::Snapshot(dir());
            std::string trouble;
            const End end = RunInChild([&] { return use.call(operand.name); }, trouble);
            ++rows;
            ASSERT_EQ(trouble, "");
            EXPECT_EQ(end.returned, use.expected.returned);
            EXPECT_EQ(end.value, use.expected.value);
            EXPECT_EQ(end.site, use.expected.site);
            EXPECT_EQ(testing::Changed(before, testing::Snapshot(dir()), {}), std::set<std::string>{});
        }
    }
    std::printf("[  TABLE   ] %d rows of operand × operation\n", rows);
    const struct stat devNullAfter = testing::StatOf("/dev/null");
    EXPECT_EQ(devNullAfter.st_mode, devNull.st_mode);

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
