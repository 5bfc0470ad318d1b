// SPDX-License-Identifier: MIT
#include "host/host.h"
#include "host/posix/ops.h"
#include "host/posix/recent.h"
#include "host/posix/system_calls.h"

namespace kestravo::host {

namespace {

// An entry that touches a file, counted before it runs: what an entry
// learnt about a file stands only for the very next counted call
// (host/posix/recent.h). The entries that touch no file (the current drive
// and directories, the time, the stack, the fatal error's end) are not
// counted, so they never come between a fact and its use.
template <auto Entry>
struct Counted;
// Matches a plain function pointer and deduces its result and parameter types from it, so Call
// gets the signature of Entry and its address fits the same table field. Since Entry is a template
// argument, each wrapped function has a Call of its own and no pointer has to be stored.
template <typename R, typename... Args, R (*Entry)(Args...)>
struct Counted<Entry> {
    static R Call(Args... args) {
        // Has to come before Entry runs: a fact that Entry records is meant for the next counted
        // call, and counting afterwards would put this call's own count between the fact and its
        // use.
        posix::CountCall();
        return Entry(args...);
    }
};

}  // namespace

const HostOps& DefaultTable() {
    // Built on the first call and constant from then on, so ResetTable always has an unchanged
    // table to copy from. Designated initializers must follow the order in which HostOps declares
    // its fields.
    static const HostOps table = {
        .OpenExisting = Counted<posix::OpenExisting>::Call,
        .OpenForReading = Counted<posix::OpenForReading>::Call,
        .OpenToChange = Counted<posix::OpenToChange>::Call,
        .CreateTruncate = Counted<posix::CreateTruncate>::Call,
        .CreateNew = Counted<posix::CreateNew>::Call,
        .Read = Counted<posix::Read>::Call,
        .Write = Counted<posix::Write>::Call,
        .CopyData = Counted<posix::CopyData>::Call,
        .AdviseSequential = Counted<posix::AdviseSequential>::Call,
        .Seek = Counted<posix::Seek>::Call,
        .FileSize = Counted<posix::FileSize>::Call,
        .Close = Counted<posix::Close>::Call,
        .KeepHandle = Counted<posix::KeepHandle>::Call,
        .Delete = Counted<posix::Delete>::Call,
        .EraseIfUnchanged = Counted<posix::EraseIfUnchanged>::Call,
        .GetAttributes = Counted<posix::GetAttributes>::Call,
        .SetAttributes = Counted<posix::SetAttributes>::Call,
        .SetHandleAttributes = Counted<posix::SetHandleAttributes>::Call,
        .GetStamp = Counted<posix::GetStamp>::Call,
        .SetStamp = Counted<posix::SetStamp>::Call,
        .SetTime = Counted<posix::SetTime>::Call,
        .HandleState = Counted<posix::HandleState>::Call,
        .NamedState = Counted<posix::NamedState>::Call,
        .NamedSizeAndStamp = Counted<posix::NamedSizeAndStamp>::Call,
        .Move = Counted<posix::Move>::Call,
        .Publish = Counted<posix::Publish>::Call,
        .PrivateName = Counted<posix::PrivateName>::Call,
        .Identify = Counted<posix::Identify>::Call,
        .CurrentDrive = posix::CurrentDrive,
        .CurrentDirectory = posix::CurrentDirectory,
        .WorkingDirectory = posix::WorkingDirectory,
        .RealDirectory = posix::RealDirectory,
        .LocalTime = posix::LocalTime,
        .StackLowBound = posix::StackLowBound,
        .ShowFatal = posix::ShowFatal,
        .Terminate = posix::Terminate,
    };
    return table;
}

HostOps& Table() {
    // A copy, not a reference to the default: an entry swapped here leaves DefaultTable as it was.
    // Being a local static, it is ready even for a caller that runs during static initialization.
    static HostOps table = DefaultTable();
    return table;
}

const SystemCalls& DefaultSystem() {
    // These go in without Counted, so the system calls a lookup makes inside one host entry do not
    // count as host calls themselves.
    static const SystemCalls calls = {
        .PathStatus = posix::PathStatus,
        .StatusAt = posix::StatusAt,
        .OpenDirectory = posix::OpenDirectory,
        .DirectoryStatus = posix::DirectoryStatus,
        .DirectoryFlags = posix::DirectoryFlags,
        .SearchableByAll = posix::SearchableByAll,
        .ReadDirectory = posix::ReadDirectory,
        .CloseDescriptor = posix::CloseDescriptor,
        .NotifyOpen = posix::NotifyOpen,
        .NotifyWatch = posix::NotifyWatch,
        .NotifyUnwatch = posix::NotifyUnwatch,
        .NotifyPending = posix::NotifyPending,
        .NotifyRead = posix::NotifyRead,
        .CoarseClock = posix::CoarseClock,
    };
    return calls;
}

SystemCalls& System() {
    static SystemCalls calls = DefaultSystem();
    return calls;
}

void ResetTable() {
    // Assigns in place, so references already obtained from Table() or System() stay valid and see
    // the defaults again. Nothing here locks, so no other thread may be calling through either
    // table meanwhile.
    Table() = DefaultTable();
    System() = DefaultSystem();
}

}  // namespace kestravo::host
