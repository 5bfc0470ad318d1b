// SPDX-License-Identifier: MIT
// One fault injector for every entry of the host table, in the manner of a
// test VFS: every entry is wrapped so that its calls are counted, and the
// Nth call of a chosen entry fails with a chosen code, once or from then on,
// or runs an action first (another process's write, say) and then goes on.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "kestravo.h"
#ifndef _WIN32
#include "host/posix/errno_map.h"
#include "host/posix/ops.h"
#include "host/posix/system_calls.h"
#endif

namespace kestravo::testing {

// The entries of the host table that can fail, with a DOS code.
#define KESTRAVO_FAULTABLE_ENTRIES(X) \
    X(OpenExisting)                   \
    X(OpenForReading)                 \
    X(OpenToChange)                   \
    X(CreateTruncate)                 \
    X(CreateNew)                      \
    X(Read)                           \
    X(Write)                          \
    X(CopyData)                       \
    X(Seek)                           \
    X(FileSize)                       \
    X(Close)                          \
    X(KeepHandle)                     \
    X(Delete)                         \
    X(EraseIfUnchanged)               \
    X(GetAttributes)                  \
    X(SetAttributes)                  \
    X(SetHandleAttributes)            \
    X(GetStamp)                       \
    X(SetStamp)                       \
    X(SetTime)                        \
    X(HandleState)                    \
    X(NamedState)                     \
    X(NamedSizeAndStamp)              \
    X(Move)                           \
    X(Publish)                        \
    X(PrivateName)                    \
    X(Identify)                       \
    X(CurrentDirectory)               \
    X(WorkingDirectory)               \
    X(RealDirectory)

// The entries of the POSIX host's system-call table (the name lookup's own
// calls), which fail with an errno value. The Win32 host has no such table.
#ifdef _WIN32
#define KESTRAVO_FAULTABLE_SYSTEM_CALLS(X)
#else
#define KESTRAVO_FAULTABLE_SYSTEM_CALLS(X) \
    X(PathStatus)                          \
    X(StatusAt)                            \
    X(OpenDirectory)                       \
    X(DirectoryStatus)                     \
    X(DirectoryFlags)                      \
    X(SearchableByAll)                     \
    X(ReadDirectory)                       \
    X(NotifyOpen)                          \
    X(NotifyWatch)                         \
    X(NotifyUnwatch)                       \
    X(NotifyPending)                       \
    X(NotifyRead)                          \
    X(CoarseClock)
#endif

// The host table's entries first, then the system calls.
enum class HostEntry : uint8_t {
#define KESTRAVO_ENTRY_ENUM(name) name,
    KESTRAVO_FAULTABLE_ENTRIES(KESTRAVO_ENTRY_ENUM)
    KESTRAVO_FAULTABLE_SYSTEM_CALLS(KESTRAVO_ENTRY_ENUM)
#undef KESTRAVO_ENTRY_ENUM
};

#define KESTRAVO_ENTRY_COUNT(name) +1
inline constexpr size_t kHostEntryCount = 0 KESTRAVO_FAULTABLE_ENTRIES(KESTRAVO_ENTRY_COUNT);
inline constexpr size_t kSystemCallCount = 0 KESTRAVO_FAULTABLE_SYSTEM_CALLS(KESTRAVO_ENTRY_COUNT);
#undef KESTRAVO_ENTRY_COUNT
inline constexpr size_t kEntryCount = kHostEntryCount + kSystemCallCount;

// Every entry of both tables is listed above except those that cannot fail
// (AdviseSequential, CurrentDrive, LocalTime, StackLowBound, ShowFatal and
// Terminate of the host table, CloseDescriptor of the system calls): an
// entry added to a table without its line there stops the build here, so no
// host call escapes the fault tests.
inline constexpr size_t kHostEntriesThatCannotFail = 6;
inline constexpr size_t kSystemCallsThatCannotFail = 1;
static_assert(sizeof(host::HostOps) == (kHostEntryCount + kHostEntriesThatCannotFail) * sizeof(void (*)()),
              "a host table entry is missing from KESTRAVO_FAULTABLE_ENTRIES");
#ifndef _WIN32
static_assert(sizeof(host::SystemCalls) ==
                  (kSystemCallCount + kSystemCallsThatCannotFail) * sizeof(void (*)()),
              "a system call is missing from KESTRAVO_FAULTABLE_SYSTEM_CALLS");
#endif

inline const char* EntryName(HostEntry e) {
    static constexpr const char* kNames[] = {
#define KESTRAVO_ENTRY_NAME(name) #name,
        KESTRAVO_FAULTABLE_ENTRIES(KESTRAVO_ENTRY_NAME)
        KESTRAVO_FAULTABLE_SYSTEM_CALLS(KESTRAVO_ENTRY_NAME)
#undef KESTRAVO_ENTRY_NAME
    };
    return kNames[static_cast<size_t>(e)];
}

inline std::vector<HostEntry> AllEntries() {
    std::vector<HostEntry> all;
    for (size_t i = 0; i < kEntryCount; ++i) all.push_back(static_cast<HostEntry>(i));
    return all;
}

// Whether an entry fails with an errno value rather than a DOS code.
inline bool FailsWithErrno(HostEntry e) { return static_cast<size_t>(e) >= kHostEntryCount; }

// The code each entry gives for a failure the host could really have there:
// an I/O error in a transfer or a close, a refused open, another file system
// for a move, a drive that is not there, a working directory that was removed;
// for the lookup, a directory that may not be searched, no descriptor left,
// the watch limit, a queue that is gone.
inline uint16_t TypicalFailure(HostEntry e) {
    switch (e) {
#ifndef _WIN32
        case HostEntry::PathStatus:
        case HostEntry::StatusAt:
        case HostEntry::SearchableByAll:
            return EACCES;
        case HostEntry::OpenDirectory:
        case HostEntry::NotifyOpen:
            return EMFILE;
        case HostEntry::DirectoryStatus:
        case HostEntry::ReadDirectory:
        case HostEntry::NotifyRead:
            return EIO;
        case HostEntry::DirectoryFlags:
            return ENOTTY;
        case HostEntry::NotifyWatch:
            return ENOSPC;
        case HostEntry::NotifyUnwatch:
            return EINVAL;
        case HostEntry::NotifyPending:
            return EBADF;
        case HostEntry::CoarseClock:
            return EINVAL;
#endif
        case HostEntry::Read:
        case HostEntry::CopyData:
            return RC_READFAULT;
        case HostEntry::Write:
        case HostEntry::Close:
            return RC_WRITEFAULT;
        case HostEntry::Seek:
            return RC_SEEKERROR;
        case HostEntry::FileSize:
        case HostEntry::GetStamp:
        case HostEntry::SetStamp:
        case HostEntry::SetTime:
        case HostEntry::HandleState:
            return RC_INVALIDHANDLE;
        case HostEntry::Move:
            return RC_NOTSAMEDEVICE;
        case HostEntry::Publish:
            return RC_ACCESSDENIED;
        case HostEntry::PrivateName:
            return RC_PATHNOTFOUND;
        case HostEntry::CurrentDirectory:
            return RC_INVALIDDRIVE;
        case HostEntry::WorkingDirectory:
            return RC_PATHNOTFOUND;
        case HostEntry::KeepHandle:
            return RC_TOOMANYFILES;
        case HostEntry::OpenExisting:
        case HostEntry::OpenForReading:
        case HostEntry::OpenToChange:
        case HostEntry::CreateTruncate:
        case HostEntry::CreateNew:
        case HostEntry::Delete:
        case HostEntry::EraseIfUnchanged:
        case HostEntry::GetAttributes:
        case HostEntry::SetAttributes:
        case HostEntry::SetHandleAttributes:
        case HostEntry::NamedState:
        case HostEntry::NamedSizeAndStamp:
        case HostEntry::Identify:
        case HostEntry::RealDirectory:
            return RC_ACCESSDENIED;
    }
    return RC_ACCESSDENIED;
}

// The DOS code a failure of the entry stands for: an errno value of the
// lookup's system calls as the host maps it.
inline uint16_t DosCodeOf(HostEntry e, uint16_t failure) {
#ifdef _WIN32
    (void)e;
    return failure;
#else
    return FailsWithErrno(e) ? host::DosCodeFromErrno(failure) : failure;
#endif
}

// What happens at the Nth call of one entry (counted from 1 over all its
// calls since Install).
struct Injection {
    HostEntry entry = HostEntry::Read;
    int at = 0;                     // 0: never
    bool fromThenOn = false;        // every call from the Nth on, not the Nth alone
    uint16_t code = 0;              // the code the call returns; 0: the call goes on
    std::function<void()> before;   // run before the call, if given
};

class FaultInjector {
public:
    // Wraps every entry of the tables in force and puts the injections in
    // force; the counts start at 0. ResetTable() (or the next Install) ends it.
    static void Install(std::vector<Injection> injections = {}) {
        Self() = Data{};
        Self().injections = std::move(injections);
        host::HostOps& ops = host::Table();
#ifndef _WIN32
        host::SystemCalls& calls = host::System();
#endif
// An entry the host leaves empty (the Win32 host has no handle-attribute
// call) stays empty, so that its callers still take their other way.
#define KESTRAVO_ENTRY_WRAP(table, type, name) \
    Self().real[static_cast<size_t>(HostEntry::name)] = reinterpret_cast<void (*)()>(table.name); \
    if (table.name != nullptr) table.name = &Wrap<&type::name, HostEntry::name>::Call;
#define KESTRAVO_HOST_ENTRY_WRAP(name) KESTRAVO_ENTRY_WRAP(ops, host::HostOps, name)
#define KESTRAVO_SYSTEM_CALL_WRAP(name) KESTRAVO_ENTRY_WRAP(calls, host::SystemCalls, name)
        KESTRAVO_FAULTABLE_ENTRIES(KESTRAVO_HOST_ENTRY_WRAP)
        KESTRAVO_FAULTABLE_SYSTEM_CALLS(KESTRAVO_SYSTEM_CALL_WRAP)
#undef KESTRAVO_SYSTEM_CALL_WRAP
#undef KESTRAVO_HOST_ENTRY_WRAP
#undef KESTRAVO_ENTRY_WRAP
    }
    static void Install(Injection injection) { Install(std::vector<Injection>{std::move(injection)}); }

    // The calls of an entry since Install.
    static int Calls(HostEntry e) { return Self().calls[static_cast<size_t>(e)]; }
    // The calls of every entry, as "Read 3, Write 2, ..." (those with none left out).
    static std::string Summary() {
        std::string out;
        for (HostEntry e : AllEntries()) {
            if (Calls(e) == 0) continue;
            if (!out.empty()) out += ", ";
            out += std::string(EntryName(e)) + " " + std::to_string(Calls(e));
        }
        return out;
    }

private:
    struct Data {
        std::array<int, kEntryCount> calls{};
        std::array<void (*)(), kEntryCount> real{};
        std::vector<Injection> injections;
    };
    static Data& Self() {
        static Data data;
        return data;
    }

    template <auto Member, HostEntry E>
    struct Wrap;

    template <class Table, class R, class... A, R (*Table::*Member)(A...), HostEntry E>
    struct Wrap<Member, E> {
        static R Call(A... args) {
            Data& d = Self();
            int n = ++d.calls[static_cast<size_t>(E)];
            for (const Injection& inj : d.injections) {
                if (inj.entry != E || inj.at == 0) continue;
                if (n == inj.at || (inj.fromThenOn && n > inj.at)) {
                    if (inj.before) inj.before();
#ifdef _WIN32
                    // The Win32 host's Close gives the handle up whatever it
                    // reports, and Windows cannot remove a file that is still
                    // open: a failing close there lets the handle go first.
                    if constexpr (E == HostEntry::Close) {
                        if (inj.code != 0) {
                            auto real = reinterpret_cast<R (*)(A...)>(d.real[static_cast<size_t>(E)]);
                            (void)real(args...);
                        }
                    }
#endif
                    if (inj.code != 0) return static_cast<R>(inj.code);
                }
            }
            auto real = reinterpret_cast<R (*)(A...)>(d.real[static_cast<size_t>(E)]);
            return real(args...);
        }
    };
};

}  // namespace kestravo::testing
