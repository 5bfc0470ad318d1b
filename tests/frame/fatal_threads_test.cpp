// SPDX-License-Identifier: MIT
// Fatal errors and threads: the fatal mode and the last fatal error belong
// to the calling thread, and a fatal error in return mode gives the
// library's lock back, so that other threads go on.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "compare/compare_support.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::WriteFile;

class FatalModeThreads : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile(Path("one"), "abcdef");
        WriteFile(Path("two"), "abXdeY");
    }
    void TearDown() override {
        kestravo_fatal_mode(KESTRAVO_FATAL_EXIT);
        TempDirTest::TearDown();
    }
};

// One thread in return mode keeps failing (a copy into a missing folder,
// a close of a record that is not open); one in exit mode keeps working
// beside it. The exit-mode thread would end this test program if any of
// the other's errors reached it.
TEST_F(FatalModeThreads, ReturnModeBesideExitMode) {
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::thread returning([&] {
        kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
        CStr from("one"), to("nodir\\b.txt");
        FILEINFO closed{};
        closed.FileVar.OpenState = STATE_CLOSED;
        for (int i = 0; i < kRounds; ++i) {
            kestravo_fatal_info info{};
            if (COPYFILE(from.get(), to.get()) != RC_PATHNOTFOUND) ++failures;
            if (kestravo_last_fatal(&info) != 1 || info.number != RC_PATHNOTFOUND) ++failures;
            CLOSECOMPAREFILE(&closed);
            if (kestravo_last_fatal(&info) != 1 || info.number != RC_NOTOPEN) ++failures;
        }
    });
    std::thread exiting([&] {
        CStr one("one"), copy("copy");
        for (int i = 0; i < kRounds; ++i) {
            kestravo_fatal_info info{};
            if (FILEEXIST(one.get()) != RC_OK) ++failures;
            if (COPYFILE(one.get(), copy.get()) != RC_OK) ++failures;
            if (kestravo_last_fatal(&info) != 0) ++failures;
        }
    });
    returning.join();
    exiting.join();
    EXPECT_EQ(failures.load(), 0);
}

void* ProbeOne(void* result) {
    CStr one("one");
    *static_cast<uint8_t*>(result) = FILEEXIST(one.get());
    return nullptr;
}

// After a fatal error in return mode the lock is free for another thread
// (a thread that hung on it would not be joined within the time).
TEST_F(FatalModeThreads, TheLockIsFreeForAnotherThreadAfterAFatalError) {
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    CStr one("one"), to("nodir\\b.txt");
    ASSERT_EQ(COPYFILE(one.get(), to.get()), RC_PATHNOTFOUND);
    FILEINFO closed{};
    closed.FileVar.OpenState = STATE_CLOSED;
    uint16_t flags = 0;
    ASSERT_EQ(CHECKCOMPAREATTR(&closed, &flags), 0);

    uint8_t result = 0xFF;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, ProbeOne, &result), 0);
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 20;
    ASSERT_EQ(pthread_timedjoin_np(thread, nullptr, &deadline), 0) << "the other thread hangs on the lock";
    EXPECT_EQ(result, RC_OK);
    // And this thread's next call works.
    EXPECT_EQ(testing::RunCompare("one", "two").code, RC_OK);
}

}  // namespace
}  // namespace kestravo
