// SPDX-License-Identifier: MIT
// Helpers for the fault tests: faults injected through the host table on the
// Nth read or write (by the fault injector), a file resized under the
// reader's feet, and on POSIX a child process under a resource limit or with
// a small tmpfs of its own. The snapshot of a directory tree that shows that
// no file but the named ones changed is in support/host_files.h.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/run_error.h"
#include "host/host.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/host_files.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// The regular expression for the one line of a fatal error.
inline std::string FatalLine(uint16_t number, uint16_t checkSite) {
    std::string text = FormatRunError(number, kCodeUnit, checkSite);
    std::string pattern = "^";
    for (char ch : text) {
        if (ch == '.') pattern += '\\';
        pattern += ch;
    }
    return pattern + "\n$";
}

// The statement ends the process with the fatal error (number, checkSite):
// its exit code and its one line on stderr. On POSIX the death test's child
// is forked and works on the test's own files, so what the test checks
// afterwards is what the failed call left. On Windows the child is a new
// run of the test program in a directory of its own; the statement then
// runs once more in this process in return mode, which must give the same
// fatal error and leaves the files that the checks afterwards look at;
// whatever it put in the host table is taken out again, as the child's
// changes end with the child.
inline void ExpectFatalReturned(const std::function<void()>& statement, uint16_t number, uint16_t checkSite) {
    const host::HostOps table = host::Table();
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    statement();
    kestravo_fatal_info fatal{};
    const int happened = kestravo_last_fatal(&fatal);
    kestravo_fatal_mode(KESTRAVO_FATAL_EXIT);
    host::Table() = table;
    EXPECT_EQ(happened, 1) << "return mode: no fatal error";
    EXPECT_EQ(fatal.number, number);
    EXPECT_EQ(fatal.offset, checkSite);
}

#ifdef _WIN32
#define KESTRAVO_EXPECT_FATAL(statement, number, checkSite)                                          \
    do {                                                                                           \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode((number) & 0xFF),                         \
                    ::kestravo::testing::FatalLine(number, checkSite));                            \
        ::kestravo::testing::ExpectFatalReturned([&] { statement; }, number, checkSite);           \
    } while (0)
#else
#define KESTRAVO_EXPECT_FATAL(statement, number, checkSite) \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode((number) & 0xFF), ::kestravo::testing::FatalLine(number, checkSite))
#endif

// ---- Faults through the host table -----------------------------------------

// What happens at the Nth call of Read or Write (counted from 1, all handles),
// put in force through the one fault injector (support/fault_injector.h).
struct TransferFault {
    int readAt = 0;           // 0: never
    uint16_t readCode = 0;    // the code the failing read returns
    int writeAt = 0;
    uint16_t writeCode = 0;
    int resizeAtRead = 0;     // before this read, resizePath gets resizeTo bytes
    std::string resizePath;
    int64_t resizeTo = 0;
};

// The codes the host gives for an I/O error in a read and in a write.
inline const uint16_t kReadFault = IoFaultCode(false);
inline const uint16_t kWriteFault = IoFaultCode(true);

inline TransferFault ReadFailsAt(int n, uint16_t code) {
    TransferFault f;
    f.readAt = n;
    f.readCode = code;
    return f;
}
inline TransferFault WriteFailsAt(int n, uint16_t code) {
    TransferFault f;
    f.writeAt = n;
    f.writeCode = code;
    return f;
}
// Before the Nth read, the file at path gets size bytes (cut or extended
// with zeros).
inline TransferFault ResizeAtRead(int n, const std::string& path, int64_t size) {
    TransferFault f;
    f.resizeAtRead = n;
    f.resizePath = path;
    f.resizeTo = size;
    return f;
}

// Put the fault in force for the calls that follow.
inline void InstallFault(const TransferFault& fault) {
    std::vector<Injection> injections;
    if (fault.readAt != 0) injections.push_back({HostEntry::Read, fault.readAt, false, fault.readCode, {}});
    if (fault.writeAt != 0) injections.push_back({HostEntry::Write, fault.writeAt, false, fault.writeCode, {}});
    if (fault.resizeAtRead != 0) {
        const std::string path = fault.resizePath;
        const int64_t size = fault.resizeTo;
        injections.push_back({HostEntry::Read, fault.resizeAtRead, false, 0, [path, size] {
                                  if (!ResizeFile(path, size)) ADD_FAILURE() << "cannot resize " << path;
                              }});
    }
    FaultInjector::Install(std::move(injections));
}

// A copy whose host transfer fails (CopyData): it copies the first `after`
// bytes of the source, as the host's copy would have before it met the
// failure, then fails with `code` in a read of the source or, with inWrite,
// in a write of the destination.
struct CopyFailure {
    uint64_t after = 0;
    uint16_t code = 0;
    bool inWrite = false;
    std::function<void()> before;  // run first, if given (a nested call, say)
};

inline CopyFailure& CurrentCopyFailure() {
    static CopyFailure failure;
    return failure;
}

// Transfers at an offset through the host's own entries (the default
// table's, so that no fault in force meets them), as a host copy makes them.
inline bool ReadAt(uint16_t handle, uint64_t at, void* buffer, size_t count, size_t* done) {
    uint32_t position = 0;
    const host::HostOps& ops = host::DefaultTable();
    return ops.Seek(handle, static_cast<int64_t>(at), host::Whence::Begin, &position) == 0 &&
           ops.Read(handle, buffer, count, done) == 0;
}
inline bool WriteAt(uint16_t handle, uint64_t at, const void* buffer, size_t count) {
    uint32_t position = 0;
    size_t done = 0;
    const host::HostOps& ops = host::DefaultTable();
    return ops.Seek(handle, static_cast<int64_t>(at), host::Whence::Begin, &position) == 0 &&
           ops.Write(handle, buffer, count, &done) == 0 && done == count;
}

inline uint16_t FailingCopyData(uint16_t from, uint16_t to, host::CopyOutcome* outcome) {
    const CopyFailure& f = CurrentCopyFailure();
    if (f.before) f.before();
    *outcome = host::CopyOutcome{};
    char buffer[8192];
    while (outcome->written < f.after) {
        uint64_t left = f.after - outcome->written;
        size_t want = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
        size_t n = 0;
        if (!ReadAt(from, outcome->written, buffer, want, &n) || n == 0) break;
        if (!WriteAt(to, outcome->written, buffer, n)) break;
        outcome->written += n;
    }
    outcome->inWrite = f.inWrite;
    return f.code;
}

// Puts a failing copy in force for the calls that follow.
inline void InstallCopyFailure(CopyFailure failure) {
    CurrentCopyFailure() = std::move(failure);
    host::Table().CopyData = FailingCopyData;
}
inline CopyFailure CopyReadFailsAfter(uint64_t bytes, uint16_t code) { return {bytes, code, false, {}}; }
inline CopyFailure CopyWriteFailsAfter(uint64_t bytes, uint16_t code) { return {bytes, code, true, {}}; }

// RENAMEFILE moves a file in one step where it can; this makes every move
// go the way of a copy and an erase, as across file systems.
inline uint16_t MoveRefused(const char*, const char*) { return RC_NOTSAMEDEVICE; }
inline void MoveByCopyOnly() { host::Table().Move = MoveRefused; }

#ifndef _WIN32
// ---- Child processes ---------------------------------------------------------

// The exit code a child gives when the machine does not allow what it needs.
inline constexpr int kChildSkip = 77;

// Runs body in a forked child and returns its exit status as waitpid gives
// it. body's return value is the child's exit code.
inline int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// In a child: no write may make a file larger than limit bytes, and a write
// that would is short instead of a signal.
inline void LimitFileSize(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(kChildSkip);
}

// In a child: a private mount namespace with a tmpfs of the given size on
// mountPoint (which must exist). Exits with kChildSkip where the machine does
// not allow it (not root, no user namespaces, a sandbox).
inline void MountSmallTmpfs(const std::string& mountPoint, const std::string& size) {
    if (unshare(CLONE_NEWNS) != 0) _exit(kChildSkip);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kChildSkip);
    std::string options = "size=" + size + ",mode=0755";
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(kChildSkip);
}

inline bool Skipped(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kChildSkip; }
#endif

// Whether the host can limit the size of the files a process writes
// (RLIMIT_FSIZE on POSIX; Windows has no such limit).
inline constexpr bool kProcessFileSizeLimit = !kWindowsHost;

// Runs body in a child process whose files may grow to at most limit bytes
// (a write past it comes short, as on a full disk) and gives the child's
// exit code: body's value, or -1 when the child did not exit or the host
// has no such limit.
inline int ExitCodeUnderFileSizeLimit(uint64_t limit, const std::function<int()>& body) {
#ifdef _WIN32
    (void)limit;
    (void)body;
    return -1;
#else
    const int status = InChild([&] {
        LimitFileSize(static_cast<rlim_t>(limit));
        return body();
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace kestravo::testing
