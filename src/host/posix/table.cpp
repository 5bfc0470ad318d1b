// SPDX-License-Identifier: MIT
#include "host/host.h"
#include "host/posix/ops.h"
#include "host/posix/system_calls.h"

namespace kestravo::host {

const HostOps& DefaultTable() {
    static const HostOps table = {
        .OpenExisting = posix::OpenExisting,
        .OpenForReading = posix::OpenForReading,
        .OpenToChange = posix::OpenToChange,
        .CreateTruncate = posix::CreateTruncate,
        .CreateNew = posix::CreateNew,
        .Read = posix::Read,
        .Write = posix::Write,
        .CopyData = posix::CopyData,
        .AdviseSequential = posix::AdviseSequential,
        .Seek = posix::Seek,
        .FileSize = posix::FileSize,
        .Close = posix::Close,
        .KeepHandle = posix::KeepHandle,
        .Delete = posix::Delete,
        .EraseIfUnchanged = posix::EraseIfUnchanged,
        .GetAttributes = posix::GetAttributes,
        .SetAttributes = posix::SetAttributes,
        .SetHandleAttributes = posix::SetHandleAttributes,
        .GetStamp = posix::GetStamp,
        .SetStamp = posix::SetStamp,
        .SetTime = posix::SetTime,
        .HandleState = posix::HandleState,
        .NamedState = posix::NamedState,
        .NamedSizeAndStamp = posix::NamedSizeAndStamp,
        .Move = posix::Move,
        .Publish = posix::Publish,
        .PrivateName = posix::PrivateName,
        .Identify = posix::Identify,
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
    static HostOps table = DefaultTable();
    return table;
}

const SystemCalls& DefaultSystem() {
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
    };
    return calls;
}

SystemCalls& System() {
    static SystemCalls calls = DefaultSystem();
    return calls;
}

void ResetTable() {
    Table() = DefaultTable();
    System() = DefaultSystem();
}

}  // namespace kestravo::host
