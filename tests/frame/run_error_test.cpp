// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/check_sites.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "frame/stack_room.h"
#include "host/host.h"
#include "kestravo.h"

namespace kestravo {
namespace {

TEST(RunErrorMessage, FillsNumberUnitAndOffsetFromTheTemplate) {
    struct Case {
        uint16_t number, unit, offset;
        const char* text;
    } cases[] = {
        {5, 1, 0x0100, "Runtime error 005 at 0001:0100."},
        {103, 1, 0x04AF, "Runtime error 103 at 0001:04AF."},
        {202, 1, 0xFFFF, "Runtime error 202 at 0001:FFFF."},
        {2, 1, 0, "Runtime error 002 at 0001:0000."},
        // Only the low 8 bits of the number are shown.
        {0x1FF, 0xABCD, 7, "Runtime error 255 at ABCD:0007."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRunError(c.number, c.unit, c.offset), c.text);
    }
}

TEST(RunErrorMessage, ALaterErrorShowsOnlyItsOwnDigits) {
    EXPECT_EQ(FormatRunError(103, 1, 0x10), "Runtime error 103 at 0001:0010.");
    EXPECT_EQ(FormatRunError(2, 1, 0x10), "Runtime error 002 at 0001:0010.");
}

class CheckIoDeath : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetTable();
        State().PendingIoResult = 0;
    }
};

// In a child, so that a CheckIo that wrongly ends the process shows in the
// exit code and on stderr instead of ending the test program.
TEST_F(CheckIoDeath, NothingPendingReturnsAndShowsNothing) {
    EXPECT_EXIT(
        {
            CheckIo(0x1234);
            std::_Exit(State().PendingIoResult == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
    // A code that LastIoResult took is no longer pending either.
    EXPECT_EXIT(
        {
            State().PendingIoResult = RC_FILENOTFOUND;
            if (LastIoResult() != RC_FILENOTFOUND) std::_Exit(2);
            CheckIo(0x1234);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(CheckIoDeath, APendingCodeEndsTheProcessWithItsNumber) {
    struct Case {
        uint16_t code;
        const char* message;
    } cases[] = {
        {2, "^Runtime error 002 at 0001:0100\\.\n$"},
        {5, "^Runtime error 005 at 0001:0100\\.\n$"},
        {103, "^Runtime error 103 at 0001:0100\\.\n$"},
        // The exit code is the number modulo 256.
        {300, "^Runtime error 044 at 0001:0100\\.\n$"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                State().PendingIoResult = c.code;
                CheckIo(0x0100);
            },
            ::testing::ExitedWithCode(c.code % 256), c.message);
    }
}

TEST_F(CheckIoDeath, AnExportedOperationEndsTheCallerOnAFailedCheck) {
    // A block that was never opened: CheckIo after closing it ends the
    // process with 103, at the site of that check.
    EXPECT_EXIT(
        {
            FileControlBlock block;
            AssignName(block, "x");
            CloseFile(block);
            CheckIo(site::kCopyCloseSource);
        },
        ::testing::ExitedWithCode(103), "Runtime error 103 at 0001:0304\\.");
}

uintptr_t NoStackLeft() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 64;
}

TEST_F(CheckIoDeath, StackShortageIsError202AtTheOperationsEntry) {
    EXPECT_EXIT(
        {
            host::Table().StackLowBound = NoStackLeft;
            KESTRAVOVER();
        },
        ::testing::ExitedWithCode(202), "Runtime error 202 at 0001:0011\\.");
}

TEST(LibraryInit, AFatalErrorWhileLoadingFailsTheLoadAndLetsTheLoaderGoOn) {
    host::ResetTable();
    host::Table().StackLowBound = NoStackLeft;
    testing::internal::CaptureStderr();
    uint16_t status = LibraryInit(8192);
    std::string err = testing::internal::GetCapturedStderr();
    host::ResetTable();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(State().ExitStatus, 0);
    EXPECT_FALSE(State().Initialising);
    EXPECT_EQ(err, "Runtime error 202 at 0001:0010.\n");
    // A normal load succeeds again.
    EXPECT_EQ(LibraryInit(8192), 1);
    EXPECT_EQ(State().ExitStatus, 1);
}

TEST(Frame, VersionAndExitProcedure) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KESTRAVOVER(), 0x00010000u);
    for (int16_t reason : {0, 1, -1, 0x7FFF}) EXPECT_EQ(WEP(reason), 1);
}

}  // namespace
}  // namespace kestravo
