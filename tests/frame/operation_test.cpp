// SPDX-License-Identifier: MIT
// Fatal errors in both modes at the exported boundary. Every case of the
// table runs twice from the same files: in exit mode in a child process
// (the message on stderr and the exit code; support/child_process.h), and in
// return mode in this process (the returned value and kestravo_last_fatal). Both must tell the
// same error, leave the same files behind and, in return mode, no
// descriptor open, nothing on stderr and the library usable.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "host/host.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/child_process.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::MakeFile;
using testing::OpenDescriptors;
using testing::ReadFile;
using testing::Snapshot;

// ---- Host entries that fail ----------------------------------------------------

uintptr_t NoStackLeft() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 64; }

// Fails every close of a file the library opened, or only the Nth.
uint16_t CloseFails(uint16_t handle) {
    (void)host::DefaultTable().Close(handle);
    return RC_ACCESSDENIED;
}
int g_closes = 0;
int g_failingClose = 0;
uint16_t NthCloseFails(uint16_t handle) {
    if (++g_closes == g_failingClose) return CloseFails(handle);
    return host::DefaultTable().Close(handle);
}

// Refuses every erase; a move in one step is not to be had (as between
// two file systems), so that a move copies and erases.
uint16_t EraseRefused(const char*, const host::FileState*) { return RC_ACCESSDENIED; }
uint16_t NoMove(const char*, const char*) { return 17; }

// The Nth open for reading (SETFILEINFO's open to change a file counts as
// one) fails with "no handle left"; the ones before it from g_deniedFrom on
// answer "access denied", as for a file that is there but will not open.
int g_opens = 0;
int g_failingOpen = 0;
int g_deniedFrom = 0;
uint16_t NthOpenAnswer() {
    ++g_opens;
    if (g_opens == g_failingOpen) return RC_TOOMANYFILES;
    if (g_deniedFrom != 0 && g_opens >= g_deniedFrom && g_opens < g_failingOpen) return RC_ACCESSDENIED;
    return 0;
}
uint16_t NthReadingOpenFails(const char* name, uint16_t* handle) {
    if (uint16_t code = NthOpenAnswer(); code != 0) return code;
    return host::DefaultTable().OpenForReading(name, handle);
}
uint16_t NthChangingOpenFails(const char* name, uint16_t* handle) {
    if (uint16_t code = NthOpenAnswer(); code != 0) return code;
    return host::DefaultTable().OpenToChange(name, handle);
}

// A write that fails and leaves the stack as good as used up, so that the
// error has to leave the operation without unwinding it.
bool g_stackUsedUp = false;
int g_writes = 0;
uintptr_t StackAsItIs() {
    return g_stackUsedUp ? NoStackLeft() : host::DefaultTable().StackLowBound();
}
uint16_t WriteFailsOnLittleStack(uint16_t handle, const void* buffer, size_t count, size_t* done) {
    if (++g_writes == 3) {
        g_stackUsedUp = true;
        *done = 0;
        return testing::kWriteFault;
    }
    return host::DefaultTable().Write(handle, buffer, count, done);
}

// A copy that first runs another exported operation (as a caller's hook
// might), then fails in its read.
uint16_t CopyFailsAfterANestedCall(uint16_t from, uint16_t to, host::CopyOutcome* outcome) {
    CStr name("other.txt");
    if (FILEEXIST(name.get()) != RC_OK || KESTRAVOVER() != KESTRAVO_VERSION) return 99;
    (void)from, (void)to;
    *outcome = host::CopyOutcome{};
    return testing::kReadFault;
}

// ---- The cases -------------------------------------------------------------------

struct Case {
    const char* what;
    // Faults to put in force just before the call (the files are made).
    std::function<void()> faults;
    // The call; its value as an int (the result code for most operations).
    std::function<int()> call;
    uint16_t number;
    uint16_t site;
    int returned;  // the value the call gives in return mode
};

int Copy(const char* from, const char* to) {
    CStr a(from), b(to);
    return COPYFILE(a.get(), b.get());
}
int Rename(const char* from, const char* to) {
    CStr a(from), b(to);
    return RENAMEFILE(a.get(), b.get());
}
int Compare() { return testing::RunCompare("one", "two").code; }
FILEINFO NamedRecord(const char* name) {
    FILEINFO info{};
    CStr text(name);
    std::memcpy(info.Name, text.bytes, sizeof info.Name);
    return info;
}
// A record whose block was bound and never opened.
FILEINFO ClosedRecord() {
    FILEINFO info = NamedRecord("one");
    info.FileVar.OpenState = STATE_CLOSED;
    return info;
}

const uint16_t kReadFault = testing::kReadFault;
const uint16_t kWriteFault = testing::kWriteFault;

std::vector<Case> Cases() {
    auto none = [] {};
    auto reads = [](int n) { return [n] { testing::InstallFault(testing::ReadFailsAt(n, kReadFault)); }; };
    auto writes = [](int n) { return [n] { testing::InstallFault(testing::WriteFailsAt(n, kWriteFault)); }; };
    auto copyReadFails = [] { testing::InstallCopyFailure(testing::CopyReadFailsAfter(0, kReadFault)); };
    auto copyWriteFails = [] { testing::InstallCopyFailure(testing::CopyWriteFailsAfter(0, kWriteFault)); };
    auto noStack = [] { host::Table().StackLowBound = NoStackLeft; };
    // The Nth open for reading.
    auto readingOpens = [](int n, int deniedFrom = 0) {
        return [n, deniedFrom] {
            g_opens = 0;
            g_failingOpen = n;
            g_deniedFrom = deniedFrom;
            host::Table().OpenForReading = NthReadingOpenFails;
            host::Table().OpenToChange = NthChangingOpenFails;
        };
    };
    return {
        {"copy into a missing folder", none, [] { return Copy("one", "nodir/b.txt"); },
         RC_PATHNOTFOUND, site::kCopyCreateDest, RC_PATHNOTFOUND},
        {"copy whose read fails", copyReadFails, [] { return Copy("one", "copy"); },
         kReadFault, site::kCopyRead, kReadFault & 0xFF},
        {"copy whose write fails", copyWriteFails, [] { return Copy("one", "copy"); },
         kWriteFault, site::kCopyWrite, kWriteFault & 0xFF},
        // Opens for reading of the read-only source: the information's probe,
        // then (a copy reads through that one) a move's own after the rename
        // was refused. A source the probe finds but cannot open, whose open
        // by the information then fails, ends at the information's open.
        {"copy whose source cannot be opened", readingOpens(2, 1),
         [] { return Copy("one", "copy"); }, RC_TOOMANYFILES, site::kGetInfoOpen, RC_TOOMANYFILES},
        {"move whose source cannot be opened for the copy",
         [readingOpens] {
             readingOpens(2)();
             host::Table().Move = NoMove;
         },
         [] { return Rename("one", "moved"); }, RC_TOOMANYFILES, site::kCopyOpenSource, RC_TOOMANYFILES},
        {"move whose erase is refused",
         [] {
             host::Table().Move = NoMove;
             host::Table().EraseIfUnchanged = EraseRefused;
         },
         [] { return Rename("one", "moved"); }, RC_ACCESSDENIED, site::kRenameErase, RC_ACCESSDENIED},
        {"compare: the signature write fails", writes(1), Compare,
         kWriteFault, site::kCompareWriteSignature, kWriteFault & 0xFF},
        {"compare: the count write fails", writes(5), Compare,
         kWriteFault, site::kCompareWriteCount, kWriteFault & 0xFF},
        {"compare: the records' write fails", writes(6), Compare,
         kWriteFault, site::kCompareWriteRecord, kWriteFault & 0xFF},
        {"compare: the count patch fails", writes(7), Compare,
         kWriteFault, site::kComparePatchCount, kWriteFault & 0xFF},
        {"compare: the second file's read fails", reads(2), Compare,
         kReadFault, site::kCompareReadSecond, kReadFault & 0xFF},
        {"compare: closes fail", [] { host::Table().Close = CloseFails; }, Compare,
         RC_ACCESSDENIED, site::kFileExistClose, RC_ACCESSDENIED},
        {"compare: a write fails with the stack used up",
         [] {
             g_writes = 0;
             g_stackUsedUp = false;
             host::Table().Write = WriteFailsOnLittleStack;
             host::Table().StackLowBound = StackAsItIs;
         },
         Compare, kWriteFault, site::kCompareWriteAttrFlag, kWriteFault & 0xFF},
        {"copy: a nested operation, then the read fails",
         [] { host::Table().CopyData = CopyFailsAfterANestedCall; }, [] { return Copy("one", "copy"); },
         kReadFault, site::kCopyRead, kReadFault & 0xFF},
        {"file information: its own close fails",
         [] {
             g_closes = 0;
             g_failingClose = 1;
             host::Table().Close = NthCloseFails;
         },
         [] {
             // "two" is writable: the probe's open serves as the operation's
             // own, so the one close is its own.
             FILEINFO info = NamedRecord("two");
             uint8_t code = GETFILEINFO(&info);
             // The record must not keep the handle that the clean-up closed.
             return info.FileVar.OpenState == STATE_OPEN ? 1000 : code;
         },
         RC_ACCESSDENIED, site::kGetInfoClose, RC_ACCESSDENIED},
        {"set file information: the open fails", readingOpens(2, 1),
         [] {
             FILEINFO info = NamedRecord("one");
             info.Attr = ATTR_ARCHIVE;
             info.Time = 0x5A210000;
             return SETFILEINFO(&info);
         },
         RC_TOOMANYFILES, site::kSetInfoOpen, RC_TOOMANYFILES},
        {"open a missing result file", none,
         [] {
             FILEINFO info = NamedRecord("absent");
             return OPENCOMPAREFILE(&info);
         },
         RC_FILENOTFOUND, site::kOpenCompareOpen, RC_FILENOTFOUND},
        {"open a result file whose read fails", reads(1),
         [] {
             FILEINFO info = NamedRecord("two");
             uint8_t code = OPENCOMPAREFILE(&info);
             return info.FileVar.OpenState == STATE_OPEN ? 1000 : code;
         },
         kReadFault, site::kOpenCompareRead, kReadFault & 0xFF},
        {"close a record that is not open", none,
         [] {
             FILEINFO info = ClosedRecord();
             CLOSECOMPAREFILE(&info);
             return -7;
         },
         RC_NOTOPEN, site::kCloseCompareClose, -7},
        {"flags of a record that is not open", none,
         [] {
             FILEINFO info = ClosedRecord();
             uint16_t flags = 0x1234;
             uint8_t ok = CHECKCOMPAREATTR(&info, &flags);
             return ok * 0x10000 + flags;
         },
         RC_NOTOPEN, site::kCheckAttrSeek, 0x1234},
        {"version with no stack left", noStack, [] { return static_cast<int>(KESTRAVOVER()); },
         202, site::kEnterVersion, 0},
        {"exit procedure with no stack left", noStack, [] { return static_cast<int>(WEP(0)); },
         202, site::kEnterWep, 0},
        {"probe with no stack left", noStack,
         [] {
             CStr name("one");
             return FILEEXIST(name.get());
         },
         202, site::kEnterFileExist, 202},
        {"free name with no stack left", noStack,
         [] {
             CStr out("untouched");
             GETFREEFILE(out.bytes);
             return static_cast<int>(out.bytes[0]);
         },
         202, site::kEnterGetFreeFile, 0},
        {"count with no stack left", noStack,
         [] {
             FILEINFO info = ClosedRecord();
             return static_cast<int>(GETCOMPAREERRNUM(&info));
         },
         202, site::kEnterCompareErrNum, -1},
        {"record with no stack left", noStack,
         [] {
             FILEINFO info = ClosedRecord();
             uint8_t rec[6] = {};
             return static_cast<int>(GETCOMPAREERRREC(&info, 0, rec));
         },
         202, site::kEnterCompareErrRec, 202},
        {"records with no stack left", noStack,
         [] {
             FILEINFO info = ClosedRecord();
             DIFFREC recs[2];
             int32_t got = -5;
             uint8_t code = kestravo_read_records(&info, 0, 2, recs, &got);
             return got == 0 ? code : 1000;
         },
         202, site::kEnterReadRecords, 202},
        {"compare with no stack left", noStack, Compare, 202, site::kEnterCompareFile, 202},
    };
}

// What one run left behind.
struct ModeRun {
    bool exited = false;       // exit mode: the child exited
    int code = -1;             // exit mode: its exit code
    std::string err;           // what reached stderr
    int returned = 0;          // return mode: the call's value
    bool fatal = false;        // return mode: kestravo_last_fatal's answer
    kestravo_fatal_info info{};
    std::map<std::string, testing::Entry> files;
};

// Each run starts from files made afresh, so change times always differ, and
// a file that a run made (a copy's destination) has its own modification
// time; everything else must be equal to the nanosecond.
std::map<std::string, testing::Entry> Settled(std::map<std::string, testing::Entry> files) {
    static const std::set<std::string> kStarting = {"one", "two", "other.txt"};
    for (auto& [name, entry] : files) {
        entry.ctimeNs = 0;
        if (!kStarting.count(name)) entry.mtimeNs = 0;
    }
    return files;
}

class FatalModes : public testing::TempDirTest {
protected:
    void TearDown() override {
        kestravo_fatal_mode(KESTRAVO_FATAL_EXIT);
        testing::TempDirTest::TearDown();
    }

    // The same starting files for every run: two files that differ, one of
    // them read-only, and a bystander.
    void MakeFiles() {
        for (const std::string& name : testing::Listing(dir())) {
            std::string path = Path(name);
            (void)testing::MakeWritable(path);
            (void)testing::RemoveFile(path);
        }
        MakeFile(Path("one"), "abcdefghij");
        MakeFile(Path("two"), "abXdefYhiZ");
        MakeFile(Path("other.txt"), "a bystander");
        ASSERT_TRUE(testing::MakeReadOnly(Path("one")));
        testing::FixClock({0, 0, 0, 0});
    }

    // What the child of exit mode runs for the case of that index: the
    // clock fixed as MakeFiles fixes it, the faults, the call.
    static int RunCase(size_t index) {
        const Case c = Cases()[index];
        testing::FixClock({0, 0, 0, 0});
        c.faults();
        (void)c.call();
        return 250;  // the call came back: no fatal error
    }

    ModeRun InExitMode(size_t index) {
        MakeFiles();
        const testing::ChildEnd end = testing::RunInChild(RunCase, index);
        ModeRun run;
        run.exited = end.exited;
        run.code = end.code;
        run.err = end.err;
        run.files = Snapshot(dir());
        return run;
    }

    ModeRun InReturnMode(const Case& c) {
        MakeFiles();
        ModeRun run;
        size_t descriptors = OpenDescriptors();
        EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_RETURN), KESTRAVO_FATAL_EXIT);
        ::testing::internal::CaptureStderr();
        c.faults();
        run.returned = c.call();
        host::ResetTable();
        run.err = ::testing::internal::GetCapturedStderr();
        std::memset(&run.info, 0xAB, sizeof run.info);
        run.fatal = kestravo_last_fatal(&run.info) == 1;
        EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_EXIT), KESTRAVO_FATAL_RETURN);
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
        run.files = Snapshot(dir());
        return run;
    }
};

TEST_F(FatalModes, BothModesTellTheSameErrorAndLeaveTheSameFiles) {
    testing::RunChildBody(RunCase, dir());
    const std::vector<Case> cases = Cases();
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::string line = FormatRunError(c.number, kCodeUnit, c.site);

        ModeRun exited = InExitMode(index);
        ASSERT_TRUE(exited.exited);
        EXPECT_EQ(exited.code, c.number % 256);
        EXPECT_EQ(exited.err, line + "\n");

        ModeRun returned = InReturnMode(c);
        EXPECT_EQ(returned.err, "");
        EXPECT_EQ(returned.returned, c.returned);
        ASSERT_TRUE(returned.fatal);
        EXPECT_EQ(returned.info.number, c.number);
        EXPECT_EQ(returned.info.unit, kCodeUnit);
        EXPECT_EQ(returned.info.offset, c.site);
        EXPECT_EQ(returned.info.reserved, 0);
        EXPECT_STREQ(returned.info.message, line.c_str());
        EXPECT_EQ(std::string(returned.info.message) + "\n", exited.err);

        EXPECT_EQ(testing::Changed(Settled(exited.files), Settled(returned.files), {}),
                  std::set<std::string>{});
        // No result file of an unfinished comparison is left in either mode.
        EXPECT_FALSE(testing::Exists(Path("AAWFHRIE")));

        // The library goes on: nothing pending, the lock free, the next
        // operation works and clears the last fatal error.
        EXPECT_EQ(State().PendingIoResult, 0);
        CStr name("other.txt");
        EXPECT_EQ(FILEEXIST(name.get()), RC_OK);
        EXPECT_EQ(kestravo_last_fatal(&returned.info), 0);
    }
}

TEST_F(FatalModes, TheModeIsTheCallingThreadsOwn) {
    EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_RETURN), KESTRAVO_FATAL_EXIT);
    EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_RETURN), KESTRAVO_FATAL_RETURN);
    // Unknown modes change nothing.
    for (int bad : {-1, 2, 255}) EXPECT_EQ(kestravo_fatal_mode(bad), -1);
    int other = -2;
    std::thread([&] { other = kestravo_fatal_mode(KESTRAVO_FATAL_EXIT); }).join();
    EXPECT_EQ(other, KESTRAVO_FATAL_EXIT);
    EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_EXIT), KESTRAVO_FATAL_RETURN);
    EXPECT_EQ(kestravo_ext_version(), 0x00010000u);
}

TEST_F(FatalModes, TheLastFatalErrorIsPerThreadAndClearedByTheNextOperation) {
    MakeFiles();
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    EXPECT_EQ(Copy("one", "nodir/b.txt"), RC_PATHNOTFOUND);
    kestravo_fatal_info info{};
    // Neither the mode, the version nor the query itself clears it.
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    (void)kestravo_ext_version();
    ASSERT_EQ(kestravo_last_fatal(&info), 1);
    ASSERT_EQ(kestravo_last_fatal(&info), 1);
    EXPECT_EQ(info.number, RC_PATHNOTFOUND);
    // Another thread has no fatal error of its own.
    int other = -1;
    std::thread([&] {
        kestravo_fatal_info mine{};
        other = kestravo_last_fatal(&mine);
    }).join();
    EXPECT_EQ(other, 0);
    // A NULL buffer is refused.
    EXPECT_EQ(kestravo_last_fatal(nullptr), 0);
    // The version query is an operation too.
    EXPECT_EQ(KESTRAVOVER(), KESTRAVO_VERSION);
    info.number = 77;
    EXPECT_EQ(kestravo_last_fatal(&info), 0);
    EXPECT_EQ(info.number, 77);  // untouched
}

// A read-only source copied into a missing folder: in return mode the call
// returns 3 and leaves no file behind but what exit mode would, and a read
// of the same source right after sees it whole.
TEST_F(FatalModes, AFailedCopyLeavesTheSourceAsItWas) {
    MakeFiles();
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    const auto before = Snapshot(dir());
    EXPECT_EQ(Copy("one", "nodir/b.txt"), RC_PATHNOTFOUND);
    EXPECT_EQ(testing::Changed(before, Snapshot(dir()), {"one"}), std::set<std::string>{});
    EXPECT_EQ(ReadFile(Path("one")), "abcdefghij");
    EXPECT_EQ(Copy("one", "copy"), RC_OK);
    EXPECT_EQ(ReadFile(Path("copy")), "abcdefghij");
}

}  // namespace
}  // namespace kestravo
