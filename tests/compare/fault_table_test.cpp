// SPDX-License-Identifier: MIT
// The fault table: every operation that touches files × every host entry it
// calls × the Nth of those calls, failing once or from then on. Each row runs
// in a forked child in the default fatal mode and is checked the same way:
// the child ends normally (no crash, no hang) with a result code that the
// operation documents, or with exactly one fatal line at a check of that
// operation whose number is the failing call's code (or the layer's short
// transfer codes); and afterwards no file has changed but the one the
// operation was asked to write. A move erases its source only when the
// destination holds all of it; a comparison that ends in a fatal error
// leaves no result file behind. Each row then runs again from the same files
// in return mode: nothing on stderr, the same answer (a returned code, or
// the same fatal error through kestravo_last_fatal and the operation's
// return value), the same files afterwards, and the library's lock free for
// another thread.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/short_str.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/child_process.h"
#include "support/fault_support.h"
#include "support/host_files.h"
#include "support/host_test.h"
#include "support/operation_table.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::FaultInjector;
using testing::HostEntry;
using testing::Injection;

using testing::InfoRecord;
using testing::Op;

struct OpInfo {
    Op op;
    std::set<int> codes;            // the result codes it documents
    std::set<uint16_t> siteGroups;  // the high bytes of its check sites
};

const OpInfo kOps[] = {
    {Op::Probe, {0, 2, 3, 4, 5}, {0x00, 0x01}},
    {Op::Info, {0, 2, 3, 4}, {0x00, 0x01, 0x02}},
    {Op::SetInfo, {0, 2, 3, 4}, {0x00, 0x01, 0x02}},
    {Op::Copy, {0, 1, 2, 3, 4, 6}, {0x00, 0x01, 0x02, 0x03}},
    {Op::Move, {0, 1, 2, 3, 4, 6, RC_SOURCECHANGED}, {0x00, 0x01, 0x02, 0x03}},
    {Op::MoveByCopy, {0, 1, 2, 3, 4, 6, RC_SOURCECHANGED}, {0x00, 0x01, 0x02, 0x03}},
    {Op::Compare, {0, 2, 3, 4, 7, RC_FILETOOLARGE}, {0x00, 0x01, 0x02, 0x04}},
    {Op::ReadBack, {0, RC_BADSIGNATURE}, {0x00, 0x05}},
    // Mapping a drive has no fatal error: every failure is its code.
    {Op::MapDrive, {0, RC_PATHNOTFOUND}, {}},
};

// Names the row's operation in failure messages.
void PrintTo(const OpInfo& info, std::ostream* os) { *os << testing::OpTitle(info.op); }

// The operations of this host's table: Windows has no drive table to map a
// drive into (kestravo_map_drive refuses every letter there).
std::vector<OpInfo> HostOps() {
    std::vector<OpInfo> ops;
    for (const OpInfo& info : kOps) {
        if (!(testing::kWindowsHost && info.op == Op::MapDrive)) ops.push_back(info);
    }
    return ops;
}

// The differences between src.txt and two.txt.
constexpr int kDiffs = 3;

// What a row's child on Windows writes before its answer, and the signal of
// a child that hung.
constexpr char kRowMarker[] = "kestravo fault row: ";
#ifdef _WIN32
constexpr int kHangSignal = 0;  // Windows tells no signal
#else
constexpr int kHangSignal = SIGALRM;
#endif

class FaultTable : public testing::TempDirTest, public ::testing::WithParamInterface<OpInfo> {
protected:
    // A fresh tree: a read-only, hidden source with a time to the
    // nanosecond, a file that differs from it in three bytes, a complete
    // result file to read back, and a bystander.
    void MakeTree() {
        for (const std::string& name : testing::Listing(dir())) {
            std::string path = Path(name);
            testing::MakeWritable(path);
            ASSERT_TRUE(testing::RemoveFile(path)) << path;
        }
        source_ = testing::RandomBytes(20000, 21);
        testing::WriteFile(Path("src.txt"), source_);
        std::string two = source_;
        for (size_t at : {5u, 9000u, 19999u}) two[at] = static_cast<char>(~two[at]);
        testing::WriteFile(Path("two.txt"), two);
        testing::WriteFile(Path("RESULT"), testing::ResultBytes(0, 1, 0, {{7, 'a', 'b'}}));
        testing::WriteFile(Path("bystander.txt"), "a bystander");
        testing::SetMtime(Path("src.txt"), 1600000001, 123456789);
        testing::SetMtime(Path("two.txt"), 1600000001, 123456789);
        ASSERT_TRUE(testing::StoreDosAttributes(Path("src.txt"), ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_READONLY));
        ASSERT_TRUE(testing::MakeReadOnly(Path("src.txt")));
    }

    static uint8_t Run(Op op) {
        switch (op) {
            case Op::Probe:
                return FILEEXIST(CStr("src.txt").get());
            case Op::Info: {
                FILEINFO info = InfoRecord("src.txt");
                return GETFILEINFO(&info);
            }
            case Op::SetInfo: {
                FILEINFO info = InfoRecord("src.txt");
                return SETFILEINFO(&info);
            }
            case Op::Copy:
                return COPYFILE(CStr("src.txt").get(), CStr("dst.txt").get());
            case Op::Move:
            case Op::MoveByCopy:
                return RENAMEFILE(CStr("src.txt").get(), CStr("dst.txt").get());
            case Op::Compare:
                return testing::RunCompare("src.txt", "two.txt").code;
            case Op::ReadBack: {
                FILEINFO info = InfoRecord("RESULT");
                uint8_t code = OPENCOMPAREFILE(&info);
                if (code != RC_OK) return code;
                // In return mode each call can end in a fatal error of its
                // own; the sequence stops at the first, with that call's value.
                kestravo_fatal_info fatal;
                uint16_t flags = 0;
                uint8_t read = CHECKCOMPAREATTR(&info, &flags);
                if (kestravo_last_fatal(&fatal)) return read;
                int32_t count = GETCOMPAREERRNUM(&info);
                if (kestravo_last_fatal(&fatal)) return static_cast<uint8_t>(count);
                uint8_t rec[6];
                uint8_t got = GETCOMPAREERRREC(&info, 0, rec);
                if (kestravo_last_fatal(&fatal)) return got;
                CLOSECOMPAREFILE(&info);
                return code;
            }
            case Op::FreeName:
                break;  // no row of this table
            case Op::MapDrive: {
                // D: at the working directory, from a table without D. The
                // table holds D exactly when the mapping says it succeeded
                // (255 otherwise).
                const std::string cwd = testing::HostWorkingDirectory();
                if (cwd.empty() || kestravo_map_drive('D', nullptr) != RC_OK) return 255;
                uint8_t code = kestravo_map_drive('D', cwd.c_str());
                const bool mapped = host::FindDrive('D').has_value();
                return mapped == (code == RC_OK) ? code : 255;
            }
        }
        return 255;
    }

    // The injections a row runs under: a move across file systems has every
    // one-step move refused, from its first on.
    static std::vector<Injection> WithBase(Op op, std::vector<Injection> injections) {
        if (op == Op::MoveByCopy) {
            injections.push_back({HostEntry::Move, 1, true, RC_NOTSAMEDEVICE, {}});
        }
        return injections;
    }

    struct Outcome {
        bool ended = false;      // exited normally
        int signal = 0;
        int exitCode = 0;
        bool returned = false;   // the operation returned (no fatal line)
        int code = -1;           // what it returned
        std::string stderrText;
        // Return mode: kestravo_last_fatal's answer, and whether another
        // thread's call went through afterwards.
        bool fatal = false;
        int number = -1;
        int offset = -1;
        std::string message;
        bool lockFree = false;
    };

    // The row in the child: the operation under the injections, then in
    // return mode whether another thread's call goes through. Its answer is
    // one line: "code fatal number offset lockFree message".
    static std::string RowAnswer(Op op, const std::vector<Injection>& injections, bool returnMode) {
        testing::FixClock({0, 0, 0, 0});
        if (returnMode) kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
        FaultInjector::Install(WithBase(op, injections));
        uint8_t code = Run(op);
        host::ResetTable();
        kestravo_fatal_info fatal{};
        int hasFatal = kestravo_last_fatal(&fatal);
        // The lock is free: another thread's probe goes through.
        uint8_t other = 0xFF;
        if (returnMode) std::thread([&] { other = FILEEXIST(CStr("bystander.txt").get()); }).join();
        char text[128];
        std::snprintf(text, sizeof text, "%d %d %d %d %d %s", code, hasFatal, fatal.number, fatal.offset,
                      other == RC_OK ? 1 : 0, hasFatal ? fatal.message : "-");
        return text;
    }

    static void ReadAnswer(const std::string& got, Outcome& o) {
        o.returned = !got.empty();
        if (o.returned) {
            int fatal = 0, lockFree = 0;
            char message[64] = {};
            std::sscanf(got.c_str(), "%d %d %d %d %d %63[^\n]", &o.code, &fatal, &o.number, &o.offset,
                        &lockFree, message);
            o.fatal = fatal == 1;
            o.lockFree = lockFree == 1;
            o.message = message;
        }
    }

    // A row as one number, for the child on Windows: the operation, the
    // entry, the call, from then on or once, return mode. The failure is the
    // entry's typical one, as in every row of the table.
    static size_t RowIndex(Op op, const Injection& row, bool returnMode) {
        return static_cast<size_t>(op) | static_cast<size_t>(row.entry) << 4 | static_cast<size_t>(row.at) << 10 |
               static_cast<size_t>(row.fromThenOn) << 18 | static_cast<size_t>(returnMode) << 19;
    }
    // The row's child on Windows: its answer after a marker on its standard
    // error, where a fatal error's line would come before.
    static int RowChild(size_t index) {
        const auto entry = static_cast<HostEntry>(index >> 4 & 0x3F);
        const Injection row{entry, static_cast<int>(index >> 10 & 0xFF), (index >> 18 & 1) != 0,
                            testing::TypicalFailure(entry), {}};
        const std::string answer = RowAnswer(static_cast<Op>(index & 0xF), {row}, (index >> 19 & 1) != 0);
        std::fprintf(stderr, "%s%s", kRowMarker, answer.c_str());
        std::fflush(stderr);
        return 0;
    }

#ifdef _WIN32
    // Windows has no fork: the row runs in this test program started again
    // for the running test (support/child_process.h), which calls RowChild.
    static Outcome RunRow(Op op, const std::vector<Injection>& injections, bool returnMode = false) {
        const Injection& row = injections.at(0);
        Outcome o;
        if (injections.size() != 1 || row.code != testing::TypicalFailure(row.entry)) return o;
        const testing::ChildEnd end = testing::RunInChild(RowChild, RowIndex(op, row, returnMode));
        o.ended = end.exited;
        o.exitCode = end.code;
        const size_t marker = end.err.find(kRowMarker);
        o.stderrText = end.err.substr(0, marker);
        ReadAnswer(marker == std::string::npos ? "" : end.err.substr(marker + std::strlen(kRowMarker)), o);
        return o;
    }
#else
    static Outcome RunRow(Op op, const std::vector<Injection>& injections, bool returnMode = false) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            close(out[0]);
            close(err[0]);
            dup2(err[1], 2);
            const std::string text = RowAnswer(op, injections, returnMode);
            (void)!write(out[1], text.data(), text.size());
            _exit(0);
        }
        close(out[1]);
        close(err[1]);
        Outcome o;
        std::string got;
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) o.stderrText.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        o.ended = WIFEXITED(status);
        o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        o.exitCode = o.ended ? WEXITSTATUS(status) : -1;
        ReadAnswer(got, o);
        return o;
    }
#endif

    // The calls each entry gets in a run without faults.
    std::map<HostEntry, int> CleanCounts(Op op) {
        MakeTree();
        testing::FixClock({0, 0, 0, 0});
        FaultInjector::Install(WithBase(op, {}));
        (void)Run(op);
        std::map<HostEntry, int> counts;
        for (HostEntry e : testing::AllEntries()) {
            if (FaultInjector::Calls(e) > 0) counts[e] = FaultInjector::Calls(e);
        }
        host::ResetTable();
        return counts;
    }

    std::string source_;
};

TEST_P(FaultTable, EveryHostCallFailingLeavesADocumentedAnswerAndNothingElseChanged) {
    testing::RunChildBody(RowChild, dir());
    const OpInfo& info = GetParam();
    const std::map<HostEntry, int> counts = CleanCounts(info.op);
    ASSERT_FALSE(counts.empty());
    const std::regex fatalLine("^Runtime error ([0-9]{3}) at 0001:([0-9A-F]{4})\\.\n$");
    int rows = 0;
    int fatal = 0;
    std::map<int, int> returned;
    for (const auto& [entry, calls] : counts) {
        for (int nth = 1; nth <= calls; ++nth) {
            for (bool fromThenOn : {false, true}) {
                // The working directory cannot be read from then on only once
                // it has been removed, and every file in it with it: nothing
                // is left there to change or to put back.
                if (fromThenOn && entry == HostEntry::WorkingDirectory) continue;
                const uint16_t code = testing::TypicalFailure(entry);
                SCOPED_TRACE(std::string(testing::OpTitle(info.op)) + ": " + testing::EntryName(entry) + " call " +
                             std::to_string(nth) + " of " + std::to_string(calls) +
                             (fromThenOn ? " and on" : " once") + " fails with " + std::to_string(code));
                MakeTree();
                const auto before = testing::Snapshot(dir());
                const Outcome o = RunRow(info.op, {{entry, nth, fromThenOn, code, {}}});
                ++rows;
                ASSERT_TRUE(o.ended) << "ended by signal " << o.signal << (o.signal == kHangSignal ? " (hang)" : "");
                std::smatch m;
                bool wasFatal = false;
                if (o.returned) {
                    EXPECT_EQ(o.exitCode, 0);
                    EXPECT_EQ(o.stderrText, "");
                    EXPECT_TRUE(info.codes.count(o.code)) << "returned " << o.code;
                    ++returned[o.code];
                } else {
                    ASSERT_TRUE(std::regex_match(o.stderrText, m, fatalLine)) << "stderr: " << o.stderrText;
                    wasFatal = true;
                    ++fatal;
                    const int number = std::stoi(m[1].str());
                    const uint16_t where = static_cast<uint16_t>(std::stoul(m[2].str(), nullptr, 16));
                    EXPECT_EQ(o.exitCode, number % 256);
                    // The erase of a moved source also meets the source's
                    // own refusal: it is read-only, and a failure of the
                    // silent attribute change before the second erase leaves
                    // it so.
                    const bool readOnlySource =
                        number == RC_ACCESSDENIED && where == site::kRenameErase;
                    EXPECT_TRUE(number == (testing::DosCodeOf(entry, code) & 0xFF) || number == RC_DISKREAD ||
                                number == RC_DISKWRITE || readOnlySource)
                        << o.stderrText;
                    EXPECT_TRUE(info.siteGroups.count(static_cast<uint16_t>(where >> 8))) << o.stderrText;
                }

                auto after = testing::Snapshot(dir());
                // A move whose erase failed gave the source its attributes
                // back: its mode and stored attributes are as they were,
                // only its change time shows the attempt.
                if (wasFatal && std::stoul(m[2].str(), nullptr, 16) == site::kRenameErase &&
                    after.count("src.txt")) {
                    after["src.txt"].ctimeNs = before.at("src.txt").ctimeNs;
                }
                std::set<std::string> allowed;
                switch (info.op) {
                    case Op::SetInfo:
                        allowed = {"src.txt"};
                        break;
                    case Op::Copy:
                        allowed = {"dst.txt"};
                        if (o.returned && o.code == RC_OK) {
                            EXPECT_TRUE(testing::ReadFile(Path("dst.txt")) == source_);
                        }
                        break;
                    case Op::Move:
                    case Op::MoveByCopy:
                        allowed = {"dst.txt"};
                        if (!testing::Exists(Path("src.txt"))) {
                            // Gone only after a move that succeeded, and then
                            // all of it is at the destination.
                            EXPECT_TRUE(o.returned && o.code == RC_OK) << "the source is gone";
                            EXPECT_TRUE(testing::ReadFile(Path("dst.txt")) == source_);
                            allowed.insert("src.txt");
                        }
                        break;
                    case Op::Compare:
                        if (o.returned && o.code == RC_OK) {
                            // One new file (under the first free name, or a
                            // later one when a failing probe hid it), whole.
                            std::vector<std::string> made;
                            for (const auto& [name, entry] : after) {
                                if (!before.count(name)) made.push_back(name);
                            }
                            ASSERT_EQ(made.size(), 1u);
                            allowed = {made[0]};
                            const std::string result = testing::ReadFile(Path(made[0]));
                            EXPECT_EQ(result.size(), 19u + 6u * kDiffs);
                            EXPECT_EQ(result.size() >= 19 ? static_cast<uint8_t>(result[15]) : 0, kDiffs);
                        }
                        break;
                    default:
                        break;
                }
                EXPECT_EQ(testing::Changed(before, after, allowed), std::set<std::string>{})
                    << (wasFatal ? "after " + o.stderrText : "after returning " + std::to_string(o.code));

                // The same row in return mode, from the same files.
                MakeTree();
                const Outcome r = RunRow(info.op, {{entry, nth, fromThenOn, code, {}}}, true);
                ASSERT_TRUE(r.ended && r.returned) << "return mode: ended by signal " << r.signal;
                EXPECT_EQ(r.stderrText, "");
                EXPECT_TRUE(r.lockFree) << "return mode: another thread's call did not go through";
                EXPECT_EQ(r.fatal, wasFatal) << "return mode: " << r.message;
                if (wasFatal) {
                    const int number = std::stoi(m[1].str());
                    const int where = static_cast<int>(std::stoul(m[2].str(), nullptr, 16));
                    EXPECT_EQ(r.number, number);
                    EXPECT_EQ(r.offset, where);
                    EXPECT_EQ(r.message + "\n", o.stderrText);
                    // A result code's place holds the number's low byte;
                    // CHECKCOMPAREATTR gives 0 and CLOSECOMPAREFILE nothing
                    // (the reader sequence then returns OPENCOMPAREFILE's 0).
                    const bool noCode = info.op == Op::ReadBack && where >= site::kCheckAttrSeek;
                    EXPECT_EQ(r.code, noCode ? 0 : number & 0xFF);
                } else {
                    EXPECT_EQ(r.code, o.code);
                }
                // The same files as in exit mode. Each tree is made afresh,
                // so only the times MakeTree fixes can be compared.
                auto settled = [](std::map<std::string, testing::Entry> files) {
                    for (auto& [name, e] : files) {
                        e.ctimeNs = 0;
                        if (name != "src.txt" && name != "two.txt") e.mtimeNs = 0;
                    }
                    return files;
                };
                EXPECT_EQ(testing::Changed(settled(after), settled(testing::Snapshot(dir())), {}),
                          std::set<std::string>{})
                    << "return mode left other files than exit mode";
            }
        }
    }
    std::string calls;
    for (const auto& [entry, n] : counts) calls += std::string(calls.empty() ? "" : ", ") + testing::EntryName(entry) + " " + std::to_string(n);
    std::string summary;
    for (const auto& [code, n] : returned) summary += " " + std::to_string(n) + "x" + std::to_string(code);
    std::printf("[  TABLE   ] %s: %d rows over its calls (%s); %d fatal, returned:%s\n", testing::OpTitle(info.op), rows,
                calls.c_str(), fatal, summary.c_str());
}

std::string OpName(const ::testing::TestParamInfo<OpInfo>& p) { return testing::OpTestName(p.param.op); }

INSTANTIATE_TEST_SUITE_P(Operations, FaultTable, ::testing::ValuesIn(HostOps()), OpName);


}  // namespace
}  // namespace kestravo
