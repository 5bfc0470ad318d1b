// SPDX-License-Identifier: MIT
// The DOS code of a host error: the one table by which every errno value that
// a host entry meets becomes a result code (docs/host.md, "Result codes").
#pragma once

#include <cstdint>

namespace kestravo::host {

// Map an errno value from an operation on a host path onto a DOS code.
uint16_t DosCodeFromErrno(int error);

}  // namespace kestravo::host
