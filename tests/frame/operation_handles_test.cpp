// SPDX-License-Identifier: MIT
// Handles of the files an operation opens. Inside an exported operation a
// file may be open on a descriptor below 5 (the host hands it out as it is):
// the operation closes it itself, never a descriptor it did not open, and the
// one file that outlives an operation (the compare result file that
// OPENCOMPAREFILE keeps in the caller's record) gets a handle above the
// caller's standard handles 0..4. A descriptor limit of 5 or less still
// leaves no handle. Each case runs in a child, whose descriptors it may close
// and whose limits it may lower.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/check_sites.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

FILEINFO Named(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return info;
}

// Every operation that opens files, each with the answer it gives here.
struct Step {
    const char* what;
    std::function<int()> call;
    int expected;
};

std::vector<Step> Steps() {
    return {
        {"FILEEXIST", [] { return FILEEXIST(CStr("a.txt").get()); }, RC_OK},
        {"FILEEXIST of a read-only file", [] { return FILEEXIST(CStr("ro.txt").get()); }, RC_ACCESSDENIED},
        {"GETFILEINFO", [] { FILEINFO i = Named("a.txt"); return GETFILEINFO(&i); }, RC_OK},
        {"GETFILEINFO of a read-only file", [] { FILEINFO i = Named("ro.txt"); return GETFILEINFO(&i); },
         RC_OK},
        {"SETFILEINFO",
         [] {
             FILEINFO i = Named("a.txt");
             i.Attr = ATTR_ARCHIVE;
             i.Time = 0x5A210000;
             return SETFILEINFO(&i);
         },
         RC_OK},
        {"COPYFILE", [] { return testing::Copy("a.txt", "c.txt"); }, RC_OK},
        {"COPYFILE of a read-only file", [] { return testing::Copy("ro.txt", "e.txt"); }, RC_OK},
        {"RENAMEFILE", [] { return testing::Rename("c.txt", "d.txt"); }, RC_OK},
        {"COMPAREFILE", [] { return testing::Compare("a.txt", "b.txt").code; }, RC_OK},
        {"the reader",
         [] {
             std::string result = testing::Compare("a.txt", "b.txt").name;
             FILEINFO i = Named(result);
             uint8_t code = OPENCOMPAREFILE(&i);
             if (code != RC_OK) return 100 + code;
             int32_t count = GETCOMPAREERRNUM(&i);
             CLOSECOMPAREFILE(&i);
             return static_cast<int>(count);
         },
         1},
    };
}

class OperationHandles : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::WriteFile(Path("a.txt"), "contents");
        testing::WriteFile(Path("b.txt"), "contentz");
        testing::WriteFile(Path("ro.txt"), "read-only");
        ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
    }
};

// With 3 and 4 free every operation may open its files there; afterwards
// none is left open, and the caller's standard handles 0..2 are open still.
// With the caller's own file on 3, that file stays open and untouched, even
// when a forged record names handle 3 as an open compare result file.
TEST_F(OperationHandles, OperationsCloseTheLowDescriptorsTheyOpenedAndNoOther) {
    for (bool callerHoldsThree : {false, true}) {
        SCOPED_TRACE(callerHoldsThree ? "the caller's file on 3" : "3 and 4 free");
        const std::string mine = Path("mine.txt");
        testing::WriteFile(mine, "the caller's");
        int status = testing::InChild([&] {
            close(3);
            close(4);
            struct stat held {};
            if (callerHoldsThree) {
                if (open(mine.c_str(), O_RDONLY) != 3 || fstat(3, &held) != 0) return 90;
            }
            int n = 0;
            for (const Step& step : Steps()) {
                ++n;
                if (step.call() != step.expected) return n;
                if (IsOpen(4) || IsOpen(3) != callerHoldsThree) return 20 + n;
                if (!IsOpen(0) || !IsOpen(1) || !IsOpen(2)) return 40 + n;
            }
            if (callerHoldsThree) {
                FILEINFO forged = Named("a.txt");
                forged.FileVar.OpenState = STATE_OPEN;
                forged.FileVar.FileHandle = 3;
                forged.FileVar.RecordSize = 1;
                CLOSECOMPAREFILE(&forged);
                struct stat now {};
                if (fstat(3, &now) != 0 || now.st_ino != held.st_ino) return 91;
            }
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed (1..: its answer, 21..: a low "
                                             "descriptor, 41..: a standard handle)";
        for (const char* name : {"c.txt", "d.txt", "e.txt"}) unlink(Path(name).c_str());
        for (const std::string& entry : testing::Listing(dir())) {
            if (entry.find('.') == std::string::npos) unlink(Path(entry).c_str());
        }
    }
}

// The compare result file stays open in the caller's record after
// OPENCOMPAREFILE: on a handle of 5 or more even when 3 and 4 were free, and
// usable by the reader. When no such handle can be had, the open ends as an
// open that found no handle: fatal error 4 at the open's check, the file
// closed again, the record closed.
TEST_F(OperationHandles, TheResultFileKeptOpenForTheCallerHasAHandleAboveTheStandardOnes) {
    const testing::CompareOutcome made = testing::Compare("a.txt", "b.txt");
    ASSERT_EQ(made.code, RC_OK);
    const std::string result = made.name;
    for (bool noHandle : {false, true}) {
        SCOPED_TRACE(noHandle ? "no handle above the standard ones" : "3 and 4 free");
        int status = testing::InChild([&] {
            close(3);
            close(4);
            kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
            if (noHandle) {
                testing::FaultInjector::Install(
                    {testing::HostEntry::KeepHandle, 1, false, RC_TOOMANYFILES, {}});
            }
            FILEINFO info = Named(result);
            uint8_t code = OPENCOMPAREFILE(&info);
            kestravo_fatal_info fatal{};
            bool ended = kestravo_last_fatal(&fatal) != 0;
            if (IsOpen(3) || IsOpen(4)) return 10;
            if (noHandle) {
                if (!ended || fatal.number != RC_TOOMANYFILES || fatal.offset != site::kOpenCompareOpen) return 11;
                if (code != RC_TOOMANYFILES || info.FileVar.OpenState == STATE_OPEN) return 12;
                return 0;
            }
            if (ended || code != RC_OK) return 13;
            const int handle = info.FileVar.FileHandle;
            if (handle < 5 || !IsOpen(handle)) return 14;
            if (GETCOMPAREERRNUM(&info) != 1) return 15;
            CLOSECOMPAREFILE(&info);
            if (IsOpen(handle)) return 16;
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    }
}

// A descriptor limit of 5 leaves no handle above the standard ones, so the
// operations answer 4 (no handle left), also where their files would only
// have been open while they ran; nothing is created.
TEST_F(OperationHandles, ADescriptorLimitOfFiveLeavesNoHandleInsideOperationsEither) {
    const auto before = testing::Snapshot(dir());
    int status = testing::InChild([] {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        struct rlimit rl = {5, 5};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return testing::kChildSkip;
        if (FILEEXIST(CStr("a.txt").get()) != RC_TOOMANYFILES) return 10;
        FILEINFO info = Named("a.txt");
        if (GETFILEINFO(&info) != RC_TOOMANYFILES) return 11;
        if (testing::Copy("a.txt", "c.txt") != RC_TOOMANYFILES) return 12;
        if (testing::Compare("a.txt", "b.txt").code != RC_TOOMANYFILES) return 13;
        return 0;
    });
    if (testing::Skipped(status)) GTEST_SKIP() << "cannot lower RLIMIT_NOFILE";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_EQ(testing::Changed(before, testing::Snapshot(dir()), {}), std::set<std::string>{});
}

}  // namespace
}  // namespace kestravo
