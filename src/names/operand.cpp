// SPDX-License-Identifier: MIT
#include "names/operand.h"

#include <cstring>
#include <string>
#include <string_view>

#include "frame/file_layer.h"
#include "host/host.h"
#include "host/names.h"
#include "names/separate.h"

namespace kestravo {

namespace {

// A resolved name that the file layer binds whole: AssignName keeps at most
// kMaxOemName characters and stops at a NUL, and an empty name would be the
// caller's standard input or output instead of a file.
bool Bindable(std::string_view resolved) {
    return !resolved.empty() && resolved.size() <= kMaxOemName &&
           resolved.find('\0') == std::string_view::npos;
}

}  // namespace

void PrepareOperand(const ShortStr& name, FileOperand& op) {
    std::memset(&op.record, 0, sizeof op.record);
    op.normalised = NormalisePath(name, op.record);
    op.resolved = ShortStr{};
    op.code = RC_PATHNOTFOUND;

    std::string_view given = name.view();
    if (given.empty() || given.find('\0') != std::string_view::npos) return;
    host::DosFullName full = host::ResolveDosName(given);
    if (full.code != 0 || !Bindable(full.name)) return;
    op.resolved.Assign(full.name);
    op.code = RC_OK;
}

bool SameFile(const FileOperand& a, const FileOperand& b) {
    if (a.normalised == b.normalised) return true;
    if (a.code != RC_OK || b.code != RC_OK) return false;
    // Two spellings of one file: a "..", a link, a case variant, or the
    // current directory's own spelling against an upper-cased full path.
    std::string nameA(a.resolved.view());
    std::string nameB(b.resolved.view());
    const host::HostOps& ops = host::Table();
    host::FileId idA{};
    host::FileId idB{};
    if (ops.Identify(nameA.c_str(), &idA) != 0) return false;
    if (ops.Identify(nameB.c_str(), &idB) != 0) return false;
    return idA == idB;
}

}  // namespace kestravo
