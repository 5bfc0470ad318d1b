// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fileinfo/file_info.h"
#include "fileinfo_support.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/operation_end.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::FileInfoTest;
using testing::HostStateOf;
using testing::IsReadOnly;
using testing::LocalSeconds;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::RecordFor;
using testing::SetMtime;
using testing::WriteFile;

// The DOS packed form of a local time, worked out field by field.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

TEST_F(FileInfoTest, GetReadsSizeAttributesAndStampAndLeavesTheFileAsItWas) {
    struct Case {
        std::string name;
        size_t size;
        bool readOnly;
    } cases[] = {
        {"empty.dat", 0, false},
        {"one.dat", 1, false},
        {"block.dat", 8193, false},
        {"locked.dat", 70000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        const std::string contents = testing::RandomBytes(c.size, 7);
        WriteFile(path, contents);
        SetMtime(path, LocalSeconds(2021, 3, 4, 5, 6, 8), 123456789);
        if (c.readOnly) {
            ASSERT_TRUE(MakeReadOnly(path));
        }
        const auto before = HostStateOf(path);

        FILEINFO info = RecordFor(c.name);
        FILEINFO original = info;
        ASSERT_EQ(GETFILEINFO(&info), RC_OK);

        EXPECT_EQ(+info.Size, static_cast<int32_t>(c.size));
        EXPECT_EQ(+info.Attr & ATTR_READONLY, c.readOnly ? ATTR_READONLY : 0);
        EXPECT_EQ(+info.Time, Packed(2021, 3, 4, 5, 6, 8));
        // Bound to Name and closed; the split fields are not touched.
        EXPECT_EQ(+info.FileVar.OpenState, STATE_CLOSED);
        EXPECT_EQ(std::string(info.FileVar.OemName), c.name);
        EXPECT_EQ(std::memcmp(&info.Drive, &original.Drive, offsetof(FILEINFO, Attr) - 128), 0);
        // The file keeps its bytes, its attributes and its time to the
        // nanosecond.
        EXPECT_EQ(HostStateOf(path), before);
        EXPECT_EQ(ReadFile(path), contents);
    }
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(FileInfoTest, AMissingNameChangesNoRecordAndCreatesNoFile) {
    struct Case {
        std::string name;
        uint8_t code;
    } cases[] = {
        {"missing.txt", RC_FILENOTFOUND},
        {"nodir\\missing.txt", RC_PATHNOTFOUND},
        {std::string(100, 'm'), RC_FILENOTFOUND},  // looked for whole, never cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILEINFO info = RecordFor(c.name);
        FILEINFO original = info;
        EXPECT_EQ(GETFILEINFO(&info), c.code);
        EXPECT_EQ(std::memcmp(&info, &original, sizeof info), 0);
        info.Attr = ATTR_READONLY;
        original = info;
        EXPECT_EQ(SETFILEINFO(&info), c.code);
        EXPECT_EQ(std::memcmp(&info, &original, sizeof info), 0);
    }
    EXPECT_TRUE(testing::Listing(dir()).empty());
}

TEST_F(FileInfoTest, SetAppliesAttrAndTimeAndNeverChangesTheRecord) {
    const std::string path = Path("target.txt");
    WriteFile(path, "contents");
    FILEINFO info = InfoOf("target.txt");
    // A stamp far from now, so that it shows it was carried.
    info.Time = Packed(1999, 12, 31, 23, 59, 58);
    info.Attr = ATTR_READONLY;
    const FILEINFO original = info;
    // A file system that cannot clear the archive bit shows it.
    const uint16_t shown = testing::KeepsEveryAttributeBit(path) ? ATTR_READONLY : ATTR_READONLY | ATTR_ARCHIVE;

    // The second call meets a read-only file and must still go through.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_EQ(std::memcmp(&info, &original, sizeof info), 0);
        EXPECT_TRUE(IsReadOnly(path));
        FILEINFO now = InfoOf("target.txt");
        EXPECT_EQ(+now.Attr, shown);
        EXPECT_EQ(+now.Time, +original.Time);
    }
    EXPECT_EQ(ReadFile(path), "contents");
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(FileInfoTest, SetWithAttrZeroLeavesNoAttributeBit) {
    const std::string path = Path("plain.txt");
    WriteFile(path, "x");
    ASSERT_TRUE(MakeReadOnly(path));
    FILEINFO info = InfoOf("plain.txt");
    info.Attr = 0;
    ASSERT_EQ(SetFileInfo(info), RC_OK);
    EXPECT_FALSE(IsReadOnly(path));
    // Without extended attributes the POSIX host cannot drop the archive
    // bit, nor can wine.
    const bool keepsBits = testing::KeepsEveryAttributeBit(path);
    EXPECT_EQ(+InfoOf("plain.txt").Attr, keepsBits ? 0 : ATTR_ARCHIVE);
}

TEST_F(FileInfoTest, GetThenSetWithTheSameRecordChangesNothing) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        const std::string name = readOnly ? "ro.txt" : "rw.txt";
        const std::string path = Path(name);
        WriteFile(path, "abc");
        // An odd second and nanoseconds that the packed stamp cannot hold.
        SetMtime(path, LocalSeconds(2010, 6, 7, 8, 9, 11), 987654321);
        if (readOnly) {
            ASSERT_TRUE(MakeReadOnly(path));
        }
        const auto before = HostStateOf(path);
        FILEINFO info = InfoOf(name);
        EXPECT_EQ(SetFileInfo(info), RC_OK);
        EXPECT_EQ(HostStateOf(path), before);
    }
}

// The empty name, and one that starts with a NUL, names no file: both
// operations answer 2 and leave the record as it was; the caller's standard
// input, which the file layer binds to the empty name, keeps its time stamp.
// Each name is tried in a child process (a death test's) whose standard
// input is the file; it exits with the number of the check that failed (on
// Windows the child runs the test anew, on a file of its own).
TEST_F(FileInfoTest, AnEmptyNameNamesNoFileAndTouchesNoHandle) {
    WriteFile(Path("stdin.txt"), "the caller's input");
    SetMtime(Path("stdin.txt"), LocalSeconds(2001, 2, 3, 4, 5, 7), 123456789);
    const auto before = HostStateOf(Path("stdin.txt"));
    for (std::string_view name : {std::string_view(""), std::string_view("\0x.txt", 6)}) {
        SCOPED_TRACE(name.size());
        const auto check = [&] {
            if (!testing::MakeStandardInput(Path("stdin.txt"))) return 10;
            FILEINFO info = RecordFor(name);
            const FILEINFO untouched = info;
            if (GetFileInfo(info) != RC_FILENOTFOUND) return 11;
            if (std::memcmp(&info, &untouched, sizeof info) != 0) return 12;
            info.Time = 0x00210000;  // 1980-01-01
            info.Attr = ATTR_READONLY | ATTR_HIDDEN;
            if (SetFileInfo(info) != RC_FILENOTFOUND) return 13;
            if (!(HostStateOf(Path("stdin.txt")) == before)) return 14;
            return 0;
        };
        EXPECT_EXIT(std::_Exit(check()), ::testing::ExitedWithCode(0), "") << "the check that failed";
        EXPECT_EQ(HostStateOf(Path("stdin.txt")), before);
    }
}

// A file that the probe finds (access denied) but that refuses the open even
// as archive only, like a directory, ends the caller at the open's check.
TEST_F(FileInfoTest, AFileThatRefusesTheOpenIsFatal) {
    ASSERT_TRUE(testing::MakeDirectory(Path("folder")));
    EXPECT_EXIT(
        {
            FILEINFO info = RecordFor("folder");
            GetFileInfo(info);
        },
        ::testing::ExitedWithCode(RC_ACCESSDENIED), "Runtime error 005 at 0001:0200\\.");
    EXPECT_EXIT(
        {
            FILEINFO info = RecordFor("folder");
            info.Attr = ATTR_DIRECTORY;
            SetFileInfo(info);
        },
        ::testing::ExitedWithCode(RC_ACCESSDENIED), "Runtime error 005 at 0001:0210\\.");
}

// The probe's open is the operation's open: each operation opens the file
// once, a read-only one included, and closes what it opened.
TEST_F(FileInfoTest, EachOperationOpensTheFileOnceAndClosesWhatItOpened) {
    using testing::FaultInjector;
    using testing::HostEntry;
    WriteFile(Path("w.dat"), "writable");
    WriteFile(Path("r.dat"), "read-only");
    ASSERT_TRUE(MakeReadOnly(Path("r.dat")));
    for (const char* name : {"w.dat", "r.dat"}) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(std::string(set ? "SETFILEINFO " : "GETFILEINFO ") + name);
            FILEINFO info = RecordFor(name);
            info.Attr = std::string(name) == "r.dat" ? ATTR_ARCHIVE | ATTR_READONLY : ATTR_ARCHIVE;
            info.Time = Packed(2022, 1, 2, 3, 4, 6);
            FaultInjector::Install();
            ASSERT_EQ(set ? SETFILEINFO(&info) : GETFILEINFO(&info), RC_OK);
            const int opens = FaultInjector::Calls(HostEntry::OpenExisting) +
                              FaultInjector::Calls(HostEntry::OpenForReading) +
                              FaultInjector::Calls(HostEntry::OpenToChange);
            const int closes = FaultInjector::Calls(HostEntry::Close);
            host::ResetTable();
            EXPECT_EQ(opens, 1);
            EXPECT_EQ(closes, 1);
            if (set) {
                EXPECT_EQ(testing::TimesOf(Path(name)).modified, int64_t{LocalSeconds(2022, 1, 2, 3, 4, 6)} * 1000000000);
            }
        }
    }
}

using testing::End;
using testing::EndOf;
using testing::Fatal;
using testing::Returned;

// A file that another process holds open sharing nothing: every operation
// answers at once rather than waiting for it. GETFILEINFO tells its size and
// stamp from its status, as for any file that may not be opened; the others
// are refused as access denied, the probe's answer or the fatal error of the
// open that meets it. The other files stay as they were. Once that process
// has let it go, the same operations succeed.
TEST_F(FileInfoTest, AFileHeldOpenWithoutSharingByAnotherProcessIsRefusedAtOnce) {
    WriteFile(Path("plain.txt"), "plain");
    WriteFile(Path("held.txt"), "held");
    SetMtime(Path("held.txt"), LocalSeconds(2021, 3, 4, 5, 6, 8), 0);
    using testing::CStr;
    struct Use {
        const char* what;
        std::function<int()> call;
        End expected;
    } uses[] = {
        {"FILEEXIST", [] { return FILEEXIST(CStr("held.txt").get()); }, Returned(RC_ACCESSDENIED)},
        {"GETFILEINFO (-1: a wrong size or stamp)",
         [] {
             FILEINFO info = RecordFor("held.txt");
             const int code = GETFILEINFO(&info);
             return code == RC_OK && (info.Size != 4 || info.Time != Packed(2021, 3, 4, 5, 6, 8)) ? -1 : code;
         },
         Returned(RC_OK)},
        {"SETFILEINFO",
         [] {
             FILEINFO info = RecordFor("held.txt");
             info.Attr = ATTR_ARCHIVE;
             info.Time = Packed(2022, 1, 2, 3, 4, 6);
             return SETFILEINFO(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kSetInfoOpen)},
        {"COPYFILE from it", [] { return COPYFILE(CStr("held.txt").get(), CStr("copy").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COPYFILE onto it", [] { return COPYFILE(CStr("plain.txt").get(), CStr("held.txt").get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"RENAMEFILE from it", [] { return RENAMEFILE(CStr("held.txt").get(), CStr("moved").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"RENAMEFILE onto it", [] { return RENAMEFILE(CStr("plain.txt").get(), CStr("held.txt").get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
    };
    testing::HeldOpen held(Path("held.txt"));
    if (!held.held()) GTEST_SKIP() << held.why();
    const auto plain = HostStateOf(Path("plain.txt"));
    for (const Use& use : uses) {
        SCOPED_TRACE(use.what);
        EXPECT_EQ(EndOf(use.call), use.expected);
        EXPECT_EQ(testing::Listing(dir()), (std::vector<std::string>{"held.txt", "plain.txt"}));
        EXPECT_EQ(ReadFile(Path("plain.txt")), "plain");
        EXPECT_EQ(HostStateOf(Path("plain.txt")), plain);
    }
    ASSERT_TRUE(held.Release());
    EXPECT_EQ(ReadFile(Path("held.txt")), "held");
    EXPECT_EQ(COPYFILE(CStr("held.txt").get(), CStr("copy").get()), RC_OK);
    EXPECT_EQ(ReadFile(Path("copy")), "held");
    FILEINFO info = RecordFor("held.txt");
    EXPECT_EQ(GETFILEINFO(&info), RC_OK);
    EXPECT_EQ(RENAMEFILE(testing::CStr("held.txt").get(), testing::CStr("moved").get()), RC_OK);
    EXPECT_EQ(ReadFile(Path("moved")), "held");
}

}  // namespace
}  // namespace kestravo
