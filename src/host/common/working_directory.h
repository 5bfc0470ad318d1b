// SPDX-License-Identifier: MIT
// The process's working directory as the library's operations see it: read
// with the host table's WorkingDirectory entry once per outermost exported
// operation, and the same answer given to every name that operation
// resolves.
//
// One operation resolves a name several times (COPYFILE: both names for the
// probe, the split, the attributes, the open and the stamps), and a getcwd
// for each would be repeated work. The working directory cannot change under an
// operation by this library's doing (it never changes it), and an operation
// holds the library's lock from start to end; a chdir by another thread in
// that time would race with the operation however often it asked. So one
// operation stands in one working directory. It is read afresh by the next
// operation, since the caller or another thread may change it between two.
//
// A failed read (the working directory was removed) counts for the rest of
// the operation too: every relative name in it then fails alike, never some
// in the old directory and some not. Outside an exported operation (the
// host's own callers, tests) every call reads it afresh.
#pragma once

#include <cstdint>
#include <string>

namespace kestravo::host {

// 0 and the working directory's host path in *path, or the entry's failure
// code (RC_PATHNOTFOUND) and *path unchanged. *path stands until the next
// call on this thread.
uint16_t OperationWorkingDirectory(const std::string** path);

}  // namespace kestravo::host
