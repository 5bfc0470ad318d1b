// SPDX-License-Identifier: MIT
// Operands that are not regular files, for special_operands_test.cpp (every
// host: folders and the host's devices) and special_operands_posix_test.cpp
// (FIFOs, a socket, device nodes, a read-only mount): every operation that
// takes a file name, how it must end for such an operand, and a way to run
// one operation and tell how it ended.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#endif

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/short_str.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_support.h"
#include "support/operation_end.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

inline FILEINFO Record(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return info;
}

struct Use {
    const char* what;
    bool writes;  // names the operand as a file to write
    std::function<int(const std::string&)> call;
    End expected;
};

// Every operation that takes a file name, and how it ends for an operand
// that is no regular file: the probe's 5, or the fatal error 5 at the open
// or create that refuses it.
inline const std::vector<Use>& Uses() {
    static const std::vector<Use> uses = {
        {"FILEEXIST", false, [](const std::string& x) { return FILEEXIST(CStr(x).get()); }, Returned(RC_ACCESSDENIED)},
        {"GETFILEINFO", false,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             return GETFILEINFO(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"SETFILEINFO", true,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             info.Attr = ATTR_READONLY | ATTR_HIDDEN;
             info.Time = 0x2A430000;
             return SETFILEINFO(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kSetInfoOpen)},
        {"COPYFILE from it", false, [](const std::string& x) { return COPYFILE(CStr(x).get(), CStr("copy").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COPYFILE onto it", true,
         [](const std::string& x) { return COPYFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"RENAMEFILE from it", true,
         [](const std::string& x) { return RENAMEFILE(CStr(x).get(), CStr("moved").get()); },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"RENAMEFILE onto it", true,
         [](const std::string& x) { return RENAMEFILE(CStr("plain.txt").get(), CStr(x).get()); },
         Fatal(RC_ACCESSDENIED, site::kCopyCreateDest)},
        {"COMPAREFILE first", false, [](const std::string& x) { return testing::RunCompare(x, "plain.txt").code; },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"COMPAREFILE second", false, [](const std::string& x) { return testing::RunCompare("plain.txt", x).code; },
         Fatal(RC_ACCESSDENIED, site::kGetInfoOpen)},
        {"OPENCOMPAREFILE", false,
         [](const std::string& x) {
             FILEINFO info = Record(x);
             return OPENCOMPAREFILE(&info);
         },
         Fatal(RC_ACCESSDENIED, site::kOpenCompareOpen)},
    };
    return uses;
}

#ifdef _WIN32
// Runs call in return mode and tells how it ended: the code it returned, or
// the number and site of its fatal error as kestravo_last_fatal gives them.
// (The exit mode's line and code are checked by the suites' death tests.)
inline End RunOperation(const std::function<int()>& call, std::string& trouble) {
    FixClock({0, 0, 0, 0});
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    const int code = call();
    kestravo_fatal_info fatal{};
    const bool ended = kestravo_last_fatal(&fatal) == 1;
    kestravo_fatal_mode(KESTRAVO_FATAL_EXIT);
    host::ResetTable();
    if (!ended) return Returned(code);
    if ((fatal.number & 0xFF) != code) trouble = "the returned value differs from the fatal number";
    return Fatal(fatal.number, fatal.offset);
}
#else
// Runs call in a child with an alarm, and tells how it ended.
inline End RunOperation(const std::function<int()>& call, std::string& trouble) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {true, -1, 0};
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        dup2(err[1], 2);
        FixClock({0, 0, 0, 0});
        int code = call();
        char text[16];
        int n = std::snprintf(text, sizeof text, "%d", code);
        (void)!write(out[1], text, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    std::string got;
    std::string fatal;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) fatal.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
        trouble = "ended by signal " + std::to_string(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
        return {true, -1, 0};
    }
    if (!got.empty()) return Returned(std::stoi(got));
    static const std::regex line("^Runtime error ([0-9]{3}) at 0001:([0-9A-F]{4})\\.\n$");
    std::smatch m;
    if (!std::regex_match(fatal, m, line)) {
        trouble = "neither a result nor one fatal line: '" + fatal + "'";
        return {true, -1, 0};
    }
    if (WEXITSTATUS(status) != std::stoi(m[1].str()) % 256) trouble = "exit status differs from the number";
    return Fatal(std::stoi(m[1].str()), static_cast<uint16_t>(std::stoul(m[2].str(), nullptr, 16)));
}

#endif

// Every operation on every operand (those that would write only on the
// operands that may be written): each ends as the table says, at once, and
// nothing in dir changes. Gives the number of rows run.
inline int ExpectEveryOperationRefuses(const std::vector<std::pair<std::string, bool>>& operands,
                                       const std::string& dir) {
    int rows = 0;
    for (const auto& [name, mayWrite] : operands) {
        for (const Use& use : Uses()) {
            if (use.writes && !mayWrite) continue;
            SCOPED_TRACE(name + " × " + use.what);
            const auto before = Snapshot(dir);
            std::string trouble;
            const End end = RunOperation([&, name = name] { return use.call(name); }, trouble);
            ++rows;
            EXPECT_EQ(trouble, "");
            if (!trouble.empty()) continue;
            EXPECT_EQ(end.returned, use.expected.returned);
            EXPECT_EQ(end.value, use.expected.value);
            EXPECT_EQ(end.site, use.expected.site);
            EXPECT_EQ(Changed(before, Snapshot(dir), {}), std::set<std::string>{});
        }
    }
    return rows;
}

}  // namespace kestravo::testing
