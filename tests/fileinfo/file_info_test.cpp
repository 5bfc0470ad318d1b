// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "fileinfo/file_info.h"
#include "fileinfo_support.h"
#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "kestravo.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::HostStateOf;
using testing::LocalSeconds;
using testing::MakeReadOnly;
using testing::ReadFile;
using testing::RecordFor;
using testing::SetMtime;
using testing::StatOf;
using testing::WriteFile;

// The DOS packed form of a local time, worked out field by field.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

class FileInfoTest : public testing::FileInfoDirTest {};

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
        if (c.readOnly) MakeReadOnly(path);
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

    // The second call meets a read-only file and must still go through.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_EQ(std::memcmp(&info, &original, sizeof info), 0);
        EXPECT_EQ(StatOf(path).st_mode & S_IWUSR, 0u);
        FILEINFO now = InfoOf("target.txt");
        EXPECT_EQ(+now.Attr, ATTR_READONLY);
        EXPECT_EQ(+now.Time, +original.Time);
    }
    EXPECT_EQ(ReadFile(path), "contents");
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(FileInfoTest, SetWithAttrZeroLeavesNoAttributeBit) {
    const std::string path = Path("plain.txt");
    WriteFile(path, "x");
    MakeReadOnly(path);
    FILEINFO info = InfoOf("plain.txt");
    info.Attr = 0;
    ASSERT_EQ(SetFileInfo(info), RC_OK);
    EXPECT_NE(StatOf(path).st_mode & S_IWUSR, 0u);
    // Without extended attributes the host cannot drop the archive bit.
    const bool keepsBits = setxattr(path.c_str(), "user.kestravo-probe", "1", 1, 0) == 0;
    if (keepsBits) removexattr(path.c_str(), "user.kestravo-probe");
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
        if (readOnly) MakeReadOnly(path);
        const auto before = HostStateOf(path);
        FILEINFO info = InfoOf(name);
        EXPECT_EQ(SetFileInfo(info), RC_OK);
        EXPECT_EQ(HostStateOf(path), before);
    }
}

// The empty name, and one that starts with a NUL, names no file: both
// operations answer 2 and leave the record as it was; the caller's standard
// input, which the file layer binds to the empty name, keeps its time stamp.
TEST_F(FileInfoTest, AnEmptyNameNamesNoFileAndTouchesNoHandle) {
    WriteFile(Path("stdin.txt"), "the caller's input");
    SetMtime(Path("stdin.txt"), LocalSeconds(2001, 2, 3, 4, 5, 7), 123456789);
    const auto before = HostStateOf(Path("stdin.txt"));
    for (std::string_view name : {std::string_view(""), std::string_view("\0x.txt", 6)}) {
        SCOPED_TRACE(name.size());
        int status = testing::InChild([&] {
            int fd = open(Path("stdin.txt").c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, 0) != 0) return 10;
            FILEINFO info = RecordFor(name);
            const FILEINFO untouched = info;
            if (GetFileInfo(info) != RC_FILENOTFOUND) return 11;
            if (std::memcmp(&info, &untouched, sizeof info) != 0) return 12;
            info.Time = 0x00210000;  // 1980-01-01
            info.Attr = ATTR_READONLY | ATTR_HIDDEN;
            if (SetFileInfo(info) != RC_FILENOTFOUND) return 13;
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
        EXPECT_EQ(HostStateOf(Path("stdin.txt")), before);
    }
}

// A file that the probe finds (access denied) but that refuses the open even
// as archive only, like a directory, ends the caller at the open's check.
TEST_F(FileInfoTest, AFileThatRefusesTheOpenIsFatal) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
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
    MakeReadOnly(Path("r.dat"));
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
                EXPECT_EQ(StatOf(Path(name)).st_mtime, LocalSeconds(2022, 1, 2, 3, 4, 6));
            }
        }
    }
}

}  // namespace
}  // namespace kestravo
