// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>

#include "frame/check_sites.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::WriteFile;

// Uses up the thread's stack until about `leave` bytes are free, then
// compares two files there.
struct Call {
    size_t leave;
    uint8_t result;
};

[[gnu::noinline]] void CompareWithLittleStack(Call& call) {
    volatile char pad[512];
    std::memset(const_cast<char*>(pad), 1, sizeof pad);
    if (FreeStackBytes() > call.leave) {
        CompareWithLittleStack(call);
        // Not a tail call: the frame must stay on the stack while the
        // deeper ones run, also where a sanitizer moves pad off the stack.
        asm volatile("" ::: "memory");
        call.result = static_cast<uint8_t>(call.result + pad[0] - 1);
        return;
    }
    CStr one("one"), two("two");
    uint8_t name[256] = {};
    call.result = COMPAREFILE(one.get(), two.get(), name, 255);
}

void* RunCall(void* arg) {
    CompareWithLittleStack(*static_cast<Call*>(arg));
    return nullptr;
}

uint8_t CompareOnThread(size_t stackSize, size_t leave) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    Call call{leave, 0xFF};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, RunCall, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return call.result;
}

class StackRoom : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile(Path("one"), "abc");
        WriteFile(Path("two"), "abd");
    }
};

TEST_F(StackRoom, AnOperationWithTooLittleStackEndsWithError202InsteadOfACrash) {
    // The comparison keeps two 4096-byte chunks and its records on the
    // caller's stack; with 8 KiB left it cannot run.
    EXPECT_EXIT(CompareOnThread(256 * 1024, 8 * 1024), ::testing::ExitedWithCode(202),
                "^Runtime error 202 at 0001:001A\\.\n$");
}

TEST_F(StackRoom, TheSameOperationRunsWhenTheStackHoldsItsStorage) {
    EXPECT_EQ(CompareOnThread(256 * 1024, 128 * 1024), RC_OK);
}

}  // namespace
}  // namespace kestravo
