// SPDX-License-Identifier: MIT
// fork() while another thread is inside the library: only the forking thread
// lives on in the child, so a lock that the other thread held would never be
// released there. The child must still be able to call every operation, and
// get the answers it would get in a process of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "host/host.h"
#include "host/operation_lock.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::ReadFile;
using testing::TempDirTest;
using testing::WriteFile;

std::atomic<bool> g_inside{false};
std::atomic<bool> g_release{false};

// Holds the calling thread inside the library (the lock taken) until the
// test lets it go, or for at most two seconds.
uint16_t SlowOpen(const char* name, uint16_t* handle) {
    if (std::strstr(name, "slow") != nullptr) {
        g_inside = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!g_release && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return host::DefaultTable().OpenExisting(name, handle);
}

// In the child: a few operations; the exit code says which one failed.
[[noreturn]] void ChildCalls() {
    alarm(5);  // a child stuck on the lock is killed, and the test sees it
    if (FILEEXIST(CStr("a.txt").get()) != RC_OK) _exit(10);
    if (FILEEXIST(CStr("missing.txt").get()) != RC_FILENOTFOUND) _exit(11);
    if (COPYFILE(CStr("a.txt").get(), CStr("child.txt").get()) != RC_OK) _exit(12);
    if (ReadFile("child.txt") != "contents of a") _exit(13);
    uint8_t result[256] = {};
    if (COMPAREFILE(CStr("a.txt").get(), CStr("child.txt").get(), result, 255) != RC_OK) _exit(14);
    _exit(0);
}

class ForkLock : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile(Path("a.txt"), "contents of a");
        WriteFile(Path("slow.txt"), "slow");
        g_inside = false;
        g_release = false;
    }
};

TEST_F(ForkLock, ChildCallsTheLibraryWhileAnotherThreadHeldTheLock) {
    host::Table().OpenExisting = SlowOpen;
    std::thread inside([] { EXPECT_EQ(FILEEXIST(CStr("slow.txt").get()), RC_OK); });
    while (!g_inside) std::this_thread::yield();

    // The other thread is now inside FILEEXIST and holds the lock.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) ChildCalls();

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    g_release = true;
    inside.join();
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status)
                                   << " (stuck on the lock)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a call in the child failed";
    // The parent's own calls still work.
    EXPECT_EQ(FILEEXIST(CStr("a.txt").get()), RC_OK);
}

// The other thread is in the middle of an operation whose file operation has
// just failed: its code is pending and would be taken a moment later. The
// child never sees that moment; its own first probe must not answer with the
// other thread's code.
TEST_F(ForkLock, ChildDoesNotInheritTheCodeOfAnInterruptedOperation) {
    std::atomic<bool> failed{false};
    std::thread inside([&failed] {
        host::OperationLock lock;  // as an exported operation holds it
        FileControlBlock block;
        AssignName(block, "missing.txt");
        OpenExisting(block, 1);
        failed = true;
        while (!g_release) std::this_thread::yield();
        EXPECT_EQ(LastIoResult(), RC_FILENOTFOUND);
    });
    while (!failed) std::this_thread::yield();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(5);
        _exit(FILEEXIST(CStr("a.txt").get()) == RC_OK && State().PendingIoResult == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    g_release = true;
    inside.join();
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's probe answered with the other thread's code";
}

}  // namespace
}  // namespace kestravo
