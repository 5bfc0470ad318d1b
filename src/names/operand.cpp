// SPDX-License-Identifier: MIT
#include "names/operand.h"

#include <cstring>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/names.h"

namespace kestravo {

void PrepareOperand(const ShortStr& name, FileOperand& op) {
    std::memset(&op.record, 0, sizeof op.record);
    op.name = name;
    std::string_view given = name.view();
    // The empty name would be the caller's standard input or output, not a
    // file; the others fail the host's resolution by their text alone.
    if (given.empty() || given.find('\0') != std::string_view::npos) {
        op.code = RC_PATHNOTFOUND;
        return;
    }
    // Only a name that no host path can stand for is refused here; a missing
    // directory, or one that cannot be searched, is left to the operation,
    // whose probe or create reports it with the file system's own code.
    op.code = host::HostPathCode(given) == 0 ? RC_OK : RC_PATHNOTFOUND;
}

Identity HostIdentity(std::string_view first, std::string_view second) {
    std::string nameA(first);
    std::string nameB(second);
    const host::HostOps& ops = host::Table();
    host::FileId idA{};
    host::FileId idB{};
    bool knownB = ops.Identify(nameB.c_str(), &idB) == 0;
    bool knownA = ops.Identify(nameA.c_str(), &idA) == 0;
    if (knownA && knownB) return idA == idB ? Identity::Same : Identity::Different;
    return knownA || knownB ? Identity::Different : Identity::Unknown;
}

bool SameFile(const FileOperand& a, const FileOperand& b) {
    if (a.code != RC_OK || b.code != RC_OK) return false;
    Identity identity = HostIdentity(a.name.view(), b.name.view());
    if (identity != Identity::Unknown) return identity == Identity::Same;
    // Neither is there (or neither can be looked at): one file exactly when
    // both names lead to one host path, so that the create of one would make
    // the other.
    host::HostPath pathA = host::ResolveHostPath(a.name.view());
    host::HostPath pathB = host::ResolveHostPath(b.name.view());
    return pathA.code == 0 && pathB.code == 0 && host::SameHostPath(pathA.path, pathB.path);
}

}  // namespace kestravo
