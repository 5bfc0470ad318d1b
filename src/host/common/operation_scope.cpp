// SPDX-License-Identifier: MIT
#include "host/operation_scope.h"

namespace kestravo::host {

namespace {

// Constant-initialized, so that a reach of it needs no first-use guard.
constinit thread_local uint64_t t_operation = 0;

}  // namespace

OperationScope::OperationScope(uint64_t operation) : previous_(t_operation) {
    t_operation = operation;
    BeginHostScope();
}

OperationScope::~OperationScope() {
    EndHostScope(previous_ == 0);
    t_operation = previous_;
}

uint64_t CurrentOperation() { return t_operation; }

}  // namespace kestravo::host
