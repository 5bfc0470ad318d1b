// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <pthread.h>

#include <ctime>

#include "host/host.h"

namespace kestravo {
namespace {

TEST(HostProcess, LocalTimeIsTheWallClockWithHundredths) {
    // The clock read around the call is the one the host reads (time() may
    // lag it by a tick), and every second between the two reads counts, so
    // a thread that is descheduled across a second boundary still passes.
    auto wall = [] {
        struct timespec t {};
        clock_gettime(CLOCK_REALTIME, &t);
        return t.tv_sec;
    };
    for (int i = 0; i < 20; ++i) {
        std::time_t before = wall();
        host::TimeOfDay now = host::Table().LocalTime();
        std::time_t after = wall();
        bool matched = false;
        // Both ends are included: with reads of 100 and 101, seconds 100 and 101 are each
        // converted to local time and compared, and the first match ends the search.
        for (std::time_t t = before; t <= after && !matched; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            matched = now.hour == local.tm_hour && now.minute == local.tm_min &&
                      now.second == local.tm_sec;
        }
        EXPECT_TRUE(matched) << int(now.hour) << ":" << int(now.minute) << ":" << int(now.second);
        EXPECT_LT(now.hundredths, 100);
    }
}

// Must stay out of line: inlined, the builtin would yield the caller's frame address instead of
// one for a call made from it.
[[gnu::noinline]] uintptr_t Frame() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Thread entry; out points to three uintptr_t slots that must outlive the thread. The bound is
// read on both sides of the frame address to show that it stays the same within one thread.
void* MeasureOnSmallStack(void* out) {
    auto* result = static_cast<uintptr_t*>(out);
    result[0] = host::Table().StackLowBound();
    result[1] = Frame();
    result[2] = host::Table().StackLowBound();
    return nullptr;
}

TEST(HostProcess, TheStackBoundLiesJustBelowTheCallersFrame) {
    uintptr_t low = host::Table().StackLowBound();
    uintptr_t here = Frame();
    ASSERT_NE(low, 0u);
    EXPECT_LT(low, here);
    EXPECT_EQ(host::Table().StackLowBound(), low);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    constexpr size_t kStack = 256 * 1024;
    pthread_attr_setstacksize(&attr, kStack);
    uintptr_t result[3] = {};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, MeasureOnSmallStack, result), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_LT(result[0], result[1]);
    // The gap must be under 262144 bytes, the requested stack size, which ties the bound to this
    // thread's own stack.
    EXPECT_LT(result[1] - result[0], kStack);
    EXPECT_EQ(result[2], result[0]);
    EXPECT_NE(result[0], low);
}

TEST(HostProcess, TheFatalLineGoesStraightToStandardErrorAndEndsTheProcess) {
    // The block runs in a child process, so ending it leaves the test runner alive. 31 is the
    // length of the text without a newline; the anchored pattern expects one newline after it and
    // no other output.
    EXPECT_EXIT(
        {
            host::Table().ShowFatal("Runtime error 002 at 0001:0100.", 31);
            host::Table().Terminate(2);
        },
        ::testing::ExitedWithCode(2), "^Runtime error 002 at 0001:0100\\.\n$");
}

}  // namespace
}  // namespace kestravo
