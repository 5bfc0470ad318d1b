// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "frame/file_layer.h"
#include "frame/library_state.h"
#include "frame/long_names.h"
#include "host/host.h"
#include "kestravo.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::TempDirTest;
using testing::WriteFile;

// Fixture for the calls that work on a FileControlBlock, run against real files in a temporary
// directory. Apart from results such as counts, the calls tell of failure only through the pending
// code in State().PendingIoResult. LastIoResult() returns that code and clears it, so a test must
// take it after each step it wants to judge alone, or read the field directly to look without
// clearing.
class FileLayer : public TempDirTest {
protected:
    // The 0xA5 fill stands for an uninitialised caller's block: a field that AssignName forgot to
    // set would show up as garbage instead of passing as a lucky zero.
    FileControlBlock Bound(std::string_view name) {
        FileControlBlock block;
        std::memset(&block, 0xA5, sizeof block);
        AssignName(block, name);
        return block;
    }
};

// OemName shows at most 79 characters; a longer name is kept whole beside
// the block and is the one the block opens. A NUL ends the shown name and
// the block then opens nothing.
TEST_F(FileLayer, AssignNameShowsAtMost79CharactersAndKeepsALongerNameWhole) {
    struct Case {
        std::string name;
        std::string shown;
        // What NameWasCut should say. It is also true for the name with a NUL, which is well under
        // 79 characters but loses everything from the NUL on.
        bool cut;
    } cases[] = {
        {"REPORT.TXT", "REPORT.TXT", false},
        {std::string(79, 'a'), std::string(79, 'a'), false},
        {std::string(100, 'b'), std::string(79, 'b'), true},
        {std::string(255, 'c'), std::string(79, 'c'), true},
        {std::string("abcd\0efg", 8), "abcd", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        FileControlBlock block = Bound(c.name);
        EXPECT_EQ(block.FileHandle, 0);
        EXPECT_EQ(block.OpenState, STATE_CLOSED);
        EXPECT_EQ(block.RecordSize, 0);
        EXPECT_EQ(std::string(block.OemName), c.shown);
        EXPECT_EQ(NameWasCut(block), c.cut);
        const char* opens = BoundName(block);
        // The Case holds this name with an explicit length of 8, so the bytes after the NUL are
        // really there to be found.
        if (c.name.find('\0') != std::string::npos) {
            EXPECT_EQ(opens, nullptr);
        } else {
            ASSERT_NE(opens, nullptr);
            EXPECT_EQ(std::string(opens), c.name);
        }
        // Beyond the mark and the serial of a kept name, the reserved bytes stay 0.
        for (size_t i = 9; i < sizeof block.Reserved; ++i) EXPECT_EQ(block.Reserved[i], 0);
    }
    // Binding reports nothing, not even for a cut name or one that can never be opened; the
    // failure waits for the open.
    EXPECT_EQ(State().PendingIoResult, 0);
}

// The file of the shown, shortened name is never reached: the long name's
// own file is created, opened and erased, and a block whose long name the
// thread no longer keeps (bound many long names ago, or on another thread)
// fails with 3.
TEST_F(FileLayer, ALongNameReachesItsOwnFileAndNeverItsShortenedForm) {
    const std::string longName(100, 'b');
    const std::string shown(79, 'b');
    // A decoy under the first 79 characters of the long name. Any call that used OemName instead
    // of the kept name would read, overwrite or erase it.
    WriteFile(Path(shown), "keep");

    FileControlBlock block = Bound(longName);
    CreateTruncate(block, 1);
    EXPECT_EQ(LastIoResult(), 0);
    const char data[] = "long";
    WriteBlock(block, data, 4, nullptr);
    CloseFile(block);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(testing::ReadFile(Path(longName)), "long");
    OpenExisting(block, 1);
    EXPECT_EQ(LastIoResult(), 0);
    CloseFile(block);
    EraseFile(block);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_FALSE(testing::Exists(Path(longName)));

    WriteFile(Path(longName), "again");
    // Bound first, so that the kLongNameSlots bindings below push its kept name out.
    FileControlBlock old = Bound(longName);
    for (unsigned i = 0; i < kLongNameSlots; ++i) Bound(std::string(90, 'z'));
    // Bound after the flood, so its name is still kept on this thread. The open below can
    // therefore fail only because it runs on another one.
    FileControlBlock elsewhere = Bound(longName);
    std::thread([&] {
        OpenExisting(elsewhere, 1);
        // Taken inside the thread that made the call; the join then makes it safe to read the
        // block outside.
        EXPECT_EQ(LastIoResult(), RC_PATHNOTFOUND);
    }).join();
    EXPECT_EQ(elsewhere.OpenState, STATE_CLOSED);
    OpenExisting(old, 1);
    EXPECT_EQ(LastIoResult(), RC_PATHNOTFOUND);
    EXPECT_EQ(old.OpenState, STATE_CLOSED);
    EraseFile(old);
    EXPECT_EQ(LastIoResult(), RC_PATHNOTFOUND);
    // The refused erase touched neither the long-named file nor the decoy.
    EXPECT_EQ(testing::ReadFile(Path(longName)), "again");
    EXPECT_EQ(testing::ReadFile(Path(shown)), "keep");

    // A file called "keep" exists, so an open that stopped at the NUL would succeed with 0 instead
    // of failing with 3.
    FileControlBlock nul = Bound(std::string("keep\0x", 6));
    WriteFile(Path("keep"), "data");
    OpenExisting(nul, 1);
    EXPECT_EQ(LastIoResult(), RC_PATHNOTFOUND);
}

TEST_F(FileLayer, TheEmptyNameIsStandardInputOrOutputAndStaysOpenAfterClose) {
    FileControlBlock in = Bound("");
    OpenExisting(in, 1);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(in.OpenState, STATE_OPEN);
    // A closed block also holds handle 0, so it is the OpenState check above that shows the open
    // took place.
    EXPECT_EQ(in.FileHandle, 0);
    FileControlBlock out = Bound("");
    CreateTruncate(out, 1);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(out.FileHandle, 1);
    CloseFile(in);
    CloseFile(out);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(in.OpenState, STATE_CLOSED);
    // Closing may change only the blocks. Handles 0 and 1 belong to the whole process.
    EXPECT_TRUE(testing::StandardHandleIsOpen(0));
    EXPECT_TRUE(testing::StandardHandleIsOpen(1));
}

TEST_F(FileLayer, OpenFailuresLeaveTheirCodeAndTheBlockClosed) {
    WriteFile(Path("ro.txt"), "x");
    ASSERT_TRUE(testing::MakeReadOnly(Path("ro.txt")));
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"ro.txt", RC_ACCESSDENIED},
        {"missing.txt", RC_FILENOTFOUND},
        {"nodir\\x.txt", RC_PATHNOTFOUND},
        {"sub", RC_ACCESSDENIED},
    };
    // Taking the code in each round lets the next case start with none pending.
    for (const Case& c : cases) {
        FileControlBlock block = Bound(c.name);
        OpenExisting(block, 1);
        EXPECT_EQ(LastIoResult(), c.code) << c.name;
        EXPECT_EQ(block.OpenState, STATE_CLOSED) << c.name;
    }
}

TEST_F(FileLayer, ABlockThatWasNeverBoundIsNotOpened) {
    FileControlBlock block;
    std::memset(&block, 0, sizeof block);
    OpenExisting(block, 1);
    EXPECT_EQ(LastIoResult(), RC_NOTASSIGNED);
    CreateTruncate(block, 1);
    EXPECT_EQ(LastIoResult(), RC_NOTASSIGNED);
    // The refused calls leave the state at 0; they do not turn the block into a bound, closed one.
    EXPECT_EQ(block.OpenState, 0);
}

TEST_F(FileLayer, APendingCodeSurvivesLaterSuccessesUntilTaken) {
    WriteFile(Path("there.txt"), "x");
    FileControlBlock missing = Bound("missing.txt");
    OpenExisting(missing, 1);
    FileControlBlock there = Bound("there.txt");
    OpenExisting(there, 1);
    // A pending code does not block later calls: this open really happens, though the earlier
    // failure is still waiting to be taken.
    EXPECT_EQ(there.OpenState, STATE_OPEN);
    CloseFile(there);
    EXPECT_EQ(LastIoResult(), RC_FILENOTFOUND);
    EXPECT_EQ(LastIoResult(), 0);
}

TEST_F(FileLayer, OpeningAnOpenBlockClosesItsFileFirst) {
    WriteFile(Path("a.txt"), "x");
    FileControlBlock block = Bound("a.txt");
    OpenExisting(block, 1);
    // Counted while the block is open. If the second open left the first file open, the count
    // would be one higher.
    size_t before = testing::OpenDescriptors();
    OpenExisting(block, 1);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(testing::OpenDescriptors(), before);
    CloseFile(block);
}

TEST_F(FileLayer, ReadBlockCountsShortTransfersOrReportsThem) {
    WriteFile(Path("f.bin"), std::string(1000, 'z'));
    FileControlBlock block = Bound("f.bin");
    OpenExisting(block, 1);
    char buffer[4096];
    uint16_t got = 1;
    // With a count pointer a short read is no error: 4096 bytes are asked for, 1000 arrive, and at
    // the end of the file 0.
    ReadBlock(block, buffer, 4096, &got);
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(State().PendingIoResult, 0);
    ReadBlock(block, buffer, 4096, &got);
    EXPECT_EQ(got, 0);
    SeekTo(block, 0);
    // The same short read without a count pointer has no other way to tell, so it leaves a code.
    ReadBlock(block, buffer, 4096, nullptr);
    EXPECT_EQ(LastIoResult(), RC_DISKREAD);
    // Whole records only: 1000 bytes are 7 records of 128.
    FileControlBlock records = Bound("f.bin");
    OpenExisting(records, 128);
    // 30 records of 128 bytes are 3840, which fits the buffer. The file gives 7 whole records (896
    // bytes), and the last 104 bytes are not counted.
    ReadBlock(records, buffer, 30, &got);
    EXPECT_EQ(got, 7);
    CloseFile(records);
    CloseFile(block);
    EXPECT_EQ(LastIoResult(), 0);
}

// Shared by both stubs below, so a test must set it to 0 before it counts.
uint16_t transferCalls = 0;
// Claims success with nothing transferred; only the fact that it was called matters.
uint16_t CountingRead(uint16_t, void*, size_t, size_t* done) {
    ++transferCalls;
    *done = 0;
    return 0;
}
uint16_t CountingWrite(uint16_t, const void*, size_t, size_t* done) {
    ++transferCalls;
    *done = 0;
    return 0;
}

TEST_F(FileLayer, ZeroRecordTransfersMakeNoCallAndNeverTruncate) {
    WriteFile(Path("f.bin"), "content");
    FileControlBlock block = Bound("f.bin");
    OpenExisting(block, 1);
    // Replaced only after the real open. The table is shared, so ResetTable must follow before
    // other code reads or writes files.
    host::Table().Read = CountingRead;
    host::Table().Write = CountingWrite;
    transferCalls = 0;
    uint16_t count = 9;
    ReadBlock(block, nullptr, 0, nullptr);
    // A DOS write of zero bytes cuts the file at its position, here 0, so the request must not
    // reach the host. The count still has to change from 9 to 0.
    WriteBlock(block, nullptr, 0, &count);
    EXPECT_EQ(transferCalls, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(State().PendingIoResult, 0);
    host::ResetTable();
    CloseFile(block);
    EXPECT_EQ(testing::ReadFile(Path("f.bin")), "content");
}

TEST_F(FileLayer, OperationsOnAClosedBlockLeaveNotOpen) {
    FileControlBlock block = Bound("x");
    char buffer[8];
    uint16_t count = 5;
    ReadBlock(block, buffer, 8, &count);
    // The count is set even on failure, so a caller that looks only at it does not take the old 5
    // for data.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LastIoResult(), RC_NOTOPEN);
    WriteBlock(block, buffer, 8, nullptr);
    EXPECT_EQ(LastIoResult(), RC_NOTOPEN);
    SeekTo(block, 1);
    EXPECT_EQ(LastIoResult(), RC_NOTOPEN);
    EXPECT_EQ(FileBytesOf(block), 0u);
    EXPECT_EQ(LastIoResult(), RC_NOTOPEN);
    CloseFile(block);
    EXPECT_EQ(LastIoResult(), RC_NOTOPEN);
}

TEST_F(FileLayer, ClosingThroughACopyLeavesTheOriginalToFailItsClose) {
    WriteFile(Path("a.txt"), "x");
    FileControlBlock block = Bound("a.txt");
    OpenExisting(block, 1);
    // Both blocks now hold the same handle, but each has its own OpenState, so closing one does
    // not mark the other.
    FileControlBlock copy = block;
    CloseFile(copy);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(block.OpenState, STATE_OPEN);
    CloseFile(block);
    EXPECT_EQ(LastIoResult(), 6);  // invalid handle
    // The failed close still marks the block closed.
    EXPECT_EQ(block.OpenState, STATE_CLOSED);
}

TEST_F(FileLayer, TheSizeLeavesThePositionAloneAndASeekMayGoBeyondTheEnd) {
    WriteFile(Path("f.bin"), std::string(1000, 'q') + std::string(4000, 'r'));
    FileControlBlock block = Bound("f.bin");
    OpenExisting(block, 1);
    char buffer[1000];
    ReadBlock(block, buffer, 1000, nullptr);
    EXPECT_EQ(FileBytesOf(block), 5000u);
    // The position is 1000, where the first 'r' stands. Had asking the size moved it to the start,
    // this would read 'q'.
    ReadBlock(block, buffer, 1, nullptr);
    EXPECT_EQ(buffer[0], 'r') << "the size moved the position";
    // Beyond the end: accepted, and a read there transfers nothing.
    SeekTo(block, 100000);
    uint16_t got = 7;
    ReadBlock(block, buffer, 10, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(LastIoResult(), 0);
    CloseFile(block);
}

TEST_F(FileLayer, AttributesOfAMissingFileReadAsZeroAndReportNothing) {
    FileControlBlock block = Bound("missing.txt");
    // A marker code: it must be neither replaced nor cleared by the two attribute calls.
    State().PendingIoResult = 77;
    uint16_t attr = 0xFFFF;
    GetAttributes(block, attr);
    EXPECT_EQ(attr, 0);
    SetAttributes(block, ATTR_READONLY);
    EXPECT_EQ(State().PendingIoResult, 77);
    EXPECT_FALSE(testing::Exists(Path("missing.txt")));
}

TEST_F(FileLayer, AStampSetOnAnOpenFileIsItsStampAfterClose) {
    WriteFile(Path("f.txt"), "x");
    FileControlBlock block = Bound("f.txt");
    OpenExisting(block, 1);
    // 2001-02-03 04:05:06 in packed DOS form. The date word is 21 << 9 | 2 << 5 | 3 = 10819 and
    // the time word 4 << 11 | 5 << 5 | 3 = 8355; seconds are stored halved, so only even ones can
    // be expressed.
    const uint32_t stamp = (uint32_t{(2001 - 1980) << 9 | 2 << 5 | 3} << 16) | (4 << 11 | 5 << 5 | 6 / 2);
    SetFileStamp(block, stamp);
    CloseFile(block);
    FileControlBlock again = Bound("f.txt");
    OpenExisting(again, 1);
    uint32_t read = 0;
    GetFileStamp(again, read);
    CloseFile(again);
    EXPECT_EQ(read, stamp);
    EXPECT_EQ(LastIoResult(), 0);
}

TEST_F(FileLayer, NamesFollowTheCaseAndFinalDotRules) {
    WriteFile(Path("DATA.TXT"), "upper");
    WriteFile(Path("readme"), "plain");
    // The last name needs both rules at once: the final dot dropped and the case ignored.
    for (const char* name : {"data.txt", "Data.Txt", "DATA.TXT", "readme.", "README."}) {
        FileControlBlock block = Bound(name);
        OpenExisting(block, 1);
        EXPECT_EQ(LastIoResult(), 0) << name;
        CloseFile(block);
    }
}

TEST_F(FileLayer, CurrentDirectoryOfTheCurrentDriveAndOfAMissingDrive) {
    char below[256];
    DriveDirectory(0, below, sizeof below);
    // The working directory below its drive's root (on POSIX that of C:,
    // at "/"), without a leading or a trailing backslash.
    const std::string dos = testing::DosWorkingDirectory();
    // Guards the substr calls below, which need at least a drive letter, a colon and a backslash.
    ASSERT_GE(dos.size(), 3u);
    ASSERT_EQ(dos.substr(1, 2), ":\\");
    const std::string expected = dos.substr(3);
    // The buffer of 256 holds 255 characters and the terminator, so a deeper directory is compared
    // only that far.
    EXPECT_EQ(std::string(below), expected.substr(0, 255));
    // Drives count from 1 for A:, so "C:\" gives 3; 0 meant the current drive.
    const auto drive = static_cast<uint8_t>(dos[0] - 'A' + 1);
    DriveDirectory(drive, below, sizeof below);
    EXPECT_EQ(std::string(below), expected.substr(0, 255));
    // A drive that does not exist (D: in the default table on POSIX):
    // it stands at its root.
    uint8_t missing = 4;
    // Small on purpose: the loop looks only for RC_INVALIDDRIVE, not at the directory's text.
    char text[8];
    while (missing <= 26 && host::Table().CurrentDirectory(missing, text, sizeof text) != RC_INVALIDDRIVE) ++missing;
    ASSERT_LE(missing, 26) << "every drive letter is taken";
    DriveDirectory(missing, below, sizeof below);
    EXPECT_EQ(std::string(below), "");
}

TEST_F(FileLayer, UnloadingLeavesACallersFileOpen) {
    WriteFile(Path("f.txt"), "abc");
    FileControlBlock block = Bound("f.txt");
    OpenExisting(block, 1);
    // The block belongs to the caller, so its handle must still read from the start of the file
    // after this call.
    EXPECT_EQ(WEP(0), 1);
    char buffer[3];
    ReadBlock(block, buffer, 3, nullptr);
    EXPECT_EQ(LastIoResult(), 0);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    CloseFile(block);
}

}  // namespace
}  // namespace kestravo
