// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/check_sites.h"
#include "frame/stack_room.h"
#include "kestravo.h"
#include "kestravo_ext.h"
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
    bool returnMode = false;
    kestravo_fatal_info fatal{};
    int hasFatal = -1;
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
    if (call.returnMode) kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    CStr one("one"), two("two");
    uint8_t name[256] = {};
    call.result = COMPAREFILE(one.get(), two.get(), name, 255);
    call.hasFatal = kestravo_last_fatal(&call.fatal);
}

void* RunCall(void* arg) {
    CompareWithLittleStack(*static_cast<Call*>(arg));
    return nullptr;
}

Call CompareOnThread(size_t stackSize, size_t leave, bool returnMode = false) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    Call call{leave, 0xFF};
    call.returnMode = returnMode;
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, RunCall, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return call;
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
    // The comparison and the calls it makes need more than 8 KiB of the
    // caller's stack (about 10 KiB in an optimised build): with 8 KiB left
    // it cannot run.
    EXPECT_EXIT(CompareOnThread(256 * 1024, 8 * 1024), ::testing::ExitedWithCode(202),
                "^Runtime error 202 at 0001:001A\\.\n$");
}

TEST_F(StackRoom, TheSameOperationRunsWhenTheStackHoldsItsStorage) {
    EXPECT_EQ(CompareOnThread(256 * 1024, 128 * 1024).result, RC_OK);
}

// The address sanitizer's own handling of a call that does not return
// needs more stack than a thread that is out of it has.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// In return mode the same thread gets 202 back, with 8 KiB left, 1.5 KiB
// and none at all by the library's measure (the last two below what it
// allows for unwinding by exception; not under the address sanitizer).
TEST_F(StackRoom, InReturnModeTheShortStackGives202Back) {
    std::vector<size_t> leaves = {8 * 1024};
    if (!kAddressSanitizer) leaves.insert(leaves.end(), {1536, 0});
    for (size_t leave : leaves) {
        SCOPED_TRACE(leave);
        Call call = CompareOnThread(256 * 1024, leave, true);
        EXPECT_EQ(call.result, 202);
        ASSERT_EQ(call.hasFatal, 1);
        EXPECT_STREQ(call.fatal.message, "Runtime error 202 at 0001:001A.");
        EXPECT_EQ(testing::Listing(dir()), (std::vector<std::string>{"one", "two"}));
    }
}

}  // namespace
}  // namespace kestravo
