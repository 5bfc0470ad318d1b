// SPDX-License-Identifier: MIT
// Memory that runs out inside an operation. This program replaces the global
// operator new so that the Nth allocation of the calling thread fails (once,
// or from then on) with std::bad_alloc, wherever in the library it happens.
// Every such failure ends the operation as the fatal error 4 at the library's
// own site 0030, as any failed check ends: in exit mode the message line and
// exit code 4, in return mode the operation's documented return value and
// kestravo_last_fatal. Nothing escapes the C boundary (which would end the
// process in std::terminate), every file the operation opened is closed, the
// lock is free afterwards, and the thread's next operation is a boundary of
// its own again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <thread>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_support.h"
#include "support/operation_table.h"
#include "support/temp_dir.h"

namespace {

// The calling thread's allocations while counting is on, and which of them
// fails. Plain thread-local integers: reading them allocates nothing.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local long t_failAt = 0;  // 0: none fails
thread_local bool t_fromThenOn = false;

void* Allocate(std::size_t size, bool mayThrow) {
    if (t_counting) {
        const long n = ++t_allocations;
        if (t_failAt != 0 && (n == t_failAt || (t_fromThenOn && n > t_failAt))) {
            if (mayThrow) throw std::bad_alloc();
            return nullptr;
        }
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr && mayThrow) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align, bool mayThrow) {
    if (t_counting) {
        const long n = ++t_allocations;
        if (t_failAt != 0 && (n == t_failAt || (t_fromThenOn && n > t_failAt))) {
            if (mayThrow) throw std::bad_alloc();
            return nullptr;
        }
    }
    const auto a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr && mayThrow) throw std::bad_alloc();
    return p;
}

}  // namespace

// Every form of the global operators, so that no allocation goes around the
// counter (and no runtime's own definitions are pulled in beside these).
void* operator new(std::size_t size) { return Allocate(size, true); }
void* operator new[](std::size_t size) { return Allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, false); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a, true); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a, true); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a, false);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a, false);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace kestravo {
namespace {

using testing::CStr;
using testing::InfoRecord;
using testing::Op;

struct OpCase {
    Op op;
    int fatalReturn;  // what the operation returns after a fatal error in return mode
};

// OPENCOMPAREFILE alone for ReadBack; GETFREEFILE returns the length of the
// name it stored.
const OpCase kOps[] = {
    {Op::Probe, 4},      {Op::Info, 4},    {Op::SetInfo, 4},  {Op::Copy, 4},     {Op::Move, 4},
    {Op::MoveByCopy, 4}, {Op::Compare, 4}, {Op::ReadBack, 4}, {Op::FreeName, 0}, {Op::MapDrive, 4},
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << testing::OpTitle(c.op); }

// The exit code of a row's child when an exception came out of the
// exported function.
constexpr int kEscaped = 98;

class OutOfMemory : public testing::TempDirTest, public ::testing::WithParamInterface<OpCase> {
protected:
    // A read-only, hidden source, a file that differs from it, a complete
    // result file to read back, and a bystander.
    void MakeTree() {
        for (const std::string& name : testing::Listing(dir())) {
            std::string path = Path(name);
            chmod(path.c_str(), 0644);
            ASSERT_EQ(unlink(path.c_str()), 0) << path;
        }
        const std::string source = testing::RandomBytes(5000, 7);
        std::string two = source;
        two[100] = static_cast<char>(~two[100]);
        testing::WriteFile(Path("src.txt"), source);
        testing::WriteFile(Path("two.txt"), two);
        testing::WriteFile(Path("RESULT"), testing::ResultBytes(0, 1, 0, {{7, 'a', 'b'}}));
        testing::WriteFile(Path("bystander.txt"), "a bystander");
        ASSERT_EQ(setxattr(Path("src.txt").c_str(), "user.DOSATTRIB", "0x23", 4, 0), 0);
        ASSERT_EQ(chmod(Path("src.txt").c_str(), 0444), 0);
    }

    // The operation, with the allocation counter on around it alone.
    int Run(Op op) {
        FILEINFO info = InfoRecord(op == Op::ReadBack ? "RESULT" : "src.txt");
        const CStr src("src.txt"), dst("dst.txt"), two("two.txt");
        uint8_t name[256] = {};
        const std::string root = dir();
        t_allocations = 0;
        t_counting = true;
        int result = -1;
        switch (op) {
            case Op::Probe: result = FILEEXIST(src.get()); break;
            case Op::Info: result = GETFILEINFO(&info); break;
            case Op::SetInfo: result = SETFILEINFO(&info); break;
            case Op::Copy: result = COPYFILE(src.get(), dst.get()); break;
            case Op::Move:
            case Op::MoveByCopy: result = RENAMEFILE(src.get(), dst.get()); break;
            case Op::Compare: result = COMPAREFILE(src.get(), two.get(), name, 255); break;
            case Op::ReadBack: result = OPENCOMPAREFILE(&info); break;
            case Op::FreeName: GETFREEFILE(name); result = name[0]; break;
            case Op::MapDrive: result = kestravo_map_drive('D', root.c_str()); break;
        }
        t_counting = false;
        if (op == Op::ReadBack && result == RC_OK) CLOSECOMPAREFILE(&info);
        return result;
    }

    struct Row {
        bool ended = false;
        int signal = 0;
        int exitCode = -1;
        std::string report;  // what the child wrote
        std::string stderrText;
    };

    // One row in a forked child, in return mode unless exitMode; the child
    // writes its findings as one line.
    Row RunRow(Op op, long failAt, bool fromThenOn, bool exitMode = false) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            close(out[0]);
            close(err[0]);
            dup2(err[1], 2);
            testing::FixClock({0, 0, 0, 0});
            if (op == Op::MoveByCopy) testing::MoveByCopyOnly();
            if (!exitMode) kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
            const size_t descriptors = testing::OpenDescriptors();
            t_failAt = failAt;
            t_fromThenOn = fromThenOn;
            int result = -1;
            try {
                result = Run(op);
            } catch (...) {
                _exit(kEscaped);
            }
            const long allocations = t_allocations;
            t_failAt = 0;
            kestravo_fatal_info fatal{};
            const int hasFatal = kestravo_last_fatal(&fatal);
            // Afterwards: no descriptor kept, the lock free for another
            // thread, and this thread's next fatal error caught at its own
            // boundary again (COPYFILE into a missing folder: 3 at 0301).
            const bool closed = testing::OpenDescriptors() == descriptors;
            uint8_t other = 0xFF;
            std::thread([&] { other = FILEEXIST(CStr("bystander.txt").get()); }).join();
            const uint8_t next = COPYFILE(CStr("bystander.txt").get(), CStr("nodir\\x.txt").get());
            kestravo_fatal_info nextFatal{};
            const bool nextCaught = kestravo_last_fatal(&nextFatal) == 1 && nextFatal.number == RC_PATHNOTFOUND &&
                                    nextFatal.offset == site::kCopyCreateDest && next == RC_PATHNOTFOUND;
            char text[256];
            const int n = std::snprintf(text, sizeof text, "%ld %d %d %u %u %d %d %d [%s]", allocations, result,
                                        hasFatal, fatal.number, fatal.offset, closed ? 1 : 0,
                                        other == RC_OK ? 1 : 0, nextCaught ? 1 : 0, hasFatal ? fatal.message : "");
            (void)!write(out[1], text, static_cast<size_t>(n));
            _exit(0);
        }
        close(out[1]);
        close(err[1]);
        Row row;
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) row.report.append(buffer, static_cast<size_t>(n));
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) row.stderrText.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        row.ended = WIFEXITED(status);
        row.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        row.exitCode = row.ended ? WEXITSTATUS(status) : -1;
        return row;
    }

    // Each allocation of the operation failing, once and from then on.
    void RunTable(const OpCase& c) {
    MakeTree();
    // The allocations of a run without failures, counted in a child as the
    // rows run (the parent's own lookups do not carry over).
    const Row clean = RunRow(c.op, 0, false);
    ASSERT_TRUE(clean.ended) << "signal " << clean.signal;
    long total = 0;
    int cleanResult = -1, cleanFatal = -1;
    ASSERT_EQ(std::sscanf(clean.report.c_str(), "%ld %d %d", &total, &cleanResult, &cleanFatal), 3) << clean.report;
    ASSERT_EQ(cleanFatal, 0) << clean.report;
    ASSERT_GT(total, 0) << testing::OpTitle(c.op) << " allocates nothing: this row shows nothing";
    int rows = 0;
    for (long nth = 1; nth <= total; ++nth) {
        for (bool fromThenOn : {false, true}) {
            SCOPED_TRACE(std::string(testing::OpTitle(c.op)) + ": allocation " + std::to_string(nth) + " of " +
                         std::to_string(total) + (fromThenOn ? " and on" : " once") + " fails");
            MakeTree();
            const auto before = testing::Snapshot(dir());
            const Row r = RunRow(c.op, nth, fromThenOn);
            ++rows;
            ASSERT_TRUE(r.ended) << "ended by signal " << r.signal << (r.signal == SIGABRT ? " (std::terminate?)" : "");
            ASSERT_NE(r.exitCode, kEscaped) << "an exception came out of the exported function";
            EXPECT_EQ(r.stderrText, "");
            long allocations = 0;
            int result = -1, hasFatal = 0, closed = 0, lockFree = 0, nextCaught = 0;
            unsigned number = 0, offset = 0;
            char message[64] = {};
            ASSERT_EQ(std::sscanf(r.report.c_str(), "%ld %d %d %u %u %d %d %d [%63[^]]", &allocations, &result,
                                  &hasFatal, &number, &offset, &closed, &lockFree, &nextCaught, message),
                      9)
                << r.report;
            EXPECT_EQ(hasFatal, 1);
            EXPECT_EQ(number, 4u);
            EXPECT_EQ(offset, site::kLibraryFailure);
            EXPECT_STREQ(message, "Runtime error 004 at 0001:0030.");
            EXPECT_EQ(result, c.fatalReturn);
            EXPECT_EQ(closed, 1) << "a descriptor was left open";
            EXPECT_EQ(lockFree, 1) << "another thread's call did not go through";
            EXPECT_EQ(nextCaught, 1) << "the next operation's fatal error was not caught at its boundary";
            // Only what the operation was asked to write may have changed:
            // a copy's destination (keeping what was written, as after any
            // fatal error), SETFILEINFO's file, a moved source once its
            // destination is whole. A begun compare result file, and a
            // move's private copy, is removed, unless memory is still
            // exhausted at the clean-up, which needs memory to look its
            // name up.
            auto after = testing::Snapshot(dir());
            if ((c.op == Op::Move || c.op == Op::MoveByCopy) && after.count("src.txt")) {
                // A source whose erase was begun was set to archive alone
                // and given its attributes back: only its change time shows
                // it. With memory still exhausted its name cannot be looked
                // up again, and it may stay archive alone, writable.
                testing::Entry& src = after["src.txt"];
                const testing::Entry& was = before.at("src.txt");
                src.ctimeNs = was.ctimeNs;
                if (fromThenOn && src.mode == (was.mode | S_IWUSR) && src.dosAttrib == "0x20") {
                    src.mode = was.mode;
                    src.dosAttrib = was.dosAttrib;
                }
            }
            std::set<std::string> allowed;
            if (c.op == Op::SetInfo) allowed = {"src.txt"};
            if (c.op == Op::Copy) allowed = {"dst.txt"};
            if (c.op == Op::Move || c.op == Op::MoveByCopy) {
                allowed = {"dst.txt"};
                if (!after.count("src.txt")) {
                    EXPECT_EQ(testing::ReadFile(Path("dst.txt")), testing::RandomBytes(5000, 7));
                    allowed.insert("src.txt");
                }
            }
            std::set<std::string> changed = testing::Changed(before, after, allowed);
            if (c.op == Op::Compare && fromThenOn) std::erase_if(changed, [&](const std::string& n) { return !before.count(n); });
            // So is a move's private copy, made aside in the destination's
            // directory, with memory still exhausted at the clean-up.
            if (c.op == Op::MoveByCopy && fromThenOn) {
                std::erase_if(changed, [&](const std::string& n) {
                    return !before.count(n) && n.rfind(".kestravo-copy-", 0) == 0;
                });
            }
            EXPECT_EQ(changed, std::set<std::string>{});
        }
    }
    std::printf("[  MEMORY  ] %s: %ld allocations, %d rows\n", testing::OpTitle(c.op), total, rows);
    }
};

// Each row also asks that no descriptor is left open afterwards. The file
// layer learns of a handle only once the host entry has returned it, so the
// rows catch an entry that has opened a descriptor and then fails to allocate
// (the host path of the file just opened, the status kept for the next call,
// a directory being read by the name lookup) without closing it.
TEST_P(OutOfMemory, EveryAllocationFailingEndsTheOperationAsFatalErrorFourAndLeavesNoDescriptorOpen) {
    RunTable(GetParam());
}

std::string OpName(const ::testing::TestParamInfo<OpCase>& p) { return testing::OpTestName(p.param.op); }

INSTANTIATE_TEST_SUITE_P(Operations, OutOfMemory, ::testing::ValuesIn(kOps), OpName);

// In exit mode memory that runs out ends the caller as any fatal error does:
// the one message line, exit code 4, and a compare result file that was
// begun is removed.
TEST_F(OutOfMemory, InExitModeTheCallerEndsWithTheMessageAndExitCodeFour) {
    struct Case {
        Op op;
        long failAt;  // an allocation after the result file is made, for COMPAREFILE
    } cases[] = {{Op::Copy, 1}, {Op::Compare, 0}};
    for (Case k : cases) {
        MakeTree();
        if (k.failAt == 0) {
            // The last allocation of the comparison: its result file exists by then.
            const Row clean = RunRow(k.op, 0, false);
            ASSERT_EQ(std::sscanf(clean.report.c_str(), "%ld", &k.failAt), 1) << clean.report;
            MakeTree();
        }
        SCOPED_TRACE("allocation " + std::to_string(k.failAt));
        const auto before = testing::Snapshot(dir());
        const Row r = RunRow(k.op, k.failAt, false, true);
        ASSERT_TRUE(r.ended) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.report, "");
        EXPECT_EQ(r.stderrText, "Runtime error 004 at 0001:0030.\n");
        const std::set<std::string> allowed = k.op == Op::Copy ? std::set<std::string>{"dst.txt"} : std::set<std::string>{};
        EXPECT_EQ(testing::Changed(before, testing::Snapshot(dir()), allowed), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace kestravo
