// SPDX-License-Identifier: MIT
// For tests that drive the host table directly: the host's operation scope
// that the frame opens around each exported operation, numbered as the frame
// numbers the calling thread's operations, so that the host sees exactly what
// it sees inside one.
#pragma once

#include "frame/operation.h"
#include "host/operation_scope.h"

namespace kestravo::testing {

class HostOperation {
public:
    HostOperation() : scope_(NextOperationNumber()) {}

private:
    host::OperationScope scope_;
};

}  // namespace kestravo::testing
