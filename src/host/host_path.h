// SPDX-License-Identifier: MIT
// The host path a DOS name resolves to: what name resolution (host/posix/resolve.h)
// hands to the host entries and ResolveHostPath (host/names.h) to the rest of
// the library.
#pragma once

#include <cstdint>
#include <string>

namespace kestravo::host {

struct HostPath {
    uint16_t code = 0;       // 0, or the DOS code of the failure
    std::string path;        // absolute host path (valid when code is 0)
    bool exists = false;     // the last component was found
};

}  // namespace kestravo::host
