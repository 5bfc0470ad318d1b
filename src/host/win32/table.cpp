// SPDX-License-Identifier: MIT
#include "host/host.h"
#include "host/win32/win32.h"

namespace kestravo::host {

// Two tables work together here: a constant one that ties each host operation to its Win32
// function, and a writable copy that Table hands out by reference. An entry replaced in the copy
// takes effect at the next call made through it, and ResetTable copies the constant one back over
// it.
const HostOps& DefaultTable() {
    // Designated initialisers must keep the order in which HostOps declares its members. A member
    // left out still compiles and takes its default.
    static const HostOps table = {
        .OpenExisting = win32::OpenExisting,
        .OpenForReading = win32::OpenForReading,
        .OpenToChange = win32::OpenToChange,
        .CreateTruncate = win32::CreateTruncate,
        .CreateNew = win32::CreateNew,
        .Read = win32::Read,
        .Write = win32::Write,
        .CopyData = win32::CopyData,
        .AdviseSequential = win32::AdviseSequential,
        .Seek = win32::Seek,
        .FileSize = win32::FileSize,
        .Close = win32::Close,
        .KeepHandle = win32::KeepHandle,
        .Delete = win32::Delete,
        .EraseIfUnchanged = win32::EraseIfUnchanged,
        .GetAttributes = win32::GetAttributes,
        .SetAttributes = win32::SetAttributes,
        // None: the file layer sets an open copy's attributes by its name.
        .SetHandleAttributes = nullptr,
        .GetStamp = win32::GetStamp,
        .SetStamp = win32::SetStamp,
        .SetTime = win32::SetTime,
        .HandleState = win32::HandleState,
        .NamedState = win32::NamedState,
        .NamedSizeAndStamp = win32::NamedSizeAndStamp,
        .Move = win32::Move,
        .Publish = win32::Publish,
        .PrivateName = win32::PrivateName,
        .Identify = win32::Identify,
        .CurrentDrive = win32::CurrentDrive,
        .CurrentDirectory = win32::CurrentDirectory,
        .WorkingDirectory = win32::WorkingDirectory,
        .RealDirectory = win32::RealDirectory,
        .LocalTime = win32::LocalTime,
        .StackLowBound = win32::StackLowBound,
        .ShowFatal = win32::ShowFatal,
        .Terminate = win32::Terminate,
    };
    return table;
}

HostOps& Table() {
    // Copied on the first call, so a caller that runs during static initialisation already finds
    // it filled.
    static HostOps table = DefaultTable();
    return table;
}

// Assigns in place, so references obtained earlier from Table stay valid and see the restored
// entries.
void ResetTable() { Table() = DefaultTable(); }

}  // namespace kestravo::host
