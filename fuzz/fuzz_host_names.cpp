// SPDX-License-Identifier: MIT
// The host layer's name resolution on any bytes: host::ResolveHostPath and
// host::ResolveDosName, with drives rooted in a temporary directory that also
// holds files and directories beside the roots (a sibling whose name starts
// with a root's name among them).
//
// Input: one byte choosing the current drive, then the DOS name.
//
// Checked on every input:
// - a resolved host path lies inside the root of the drive that the name
//   names (the root itself or below "root/"), with no ".", ".." or empty
//   component and no NUL, and its directory exists when the code is 0;
// - a path reported as existing exists;
// - the full DOS form starts with that drive's letter and ":\", holds no '/',
//   no NUL and no ".", ".." or empty component;
// - names on drives that do not exist and UNC names give RC_PATHNOTFOUND;
// - the full DOS form resolves to the same host path as the name itself
//   (the empty name aside, which names no file).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "host/common/drives.h"
#include "host/names.h"
#include "kestravo.h"

namespace {

using kestravo::fuzz::Fail;
namespace host = kestravo::host;

std::string g_work;

struct DriveRoot {
    char letter;
    std::string root;
};
DriveRoot g_drives[3];

void MakeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) Fail("cannot make the drive tree");
}
void MakeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) Fail("cannot make the drive tree");
    std::fclose(f);
}

// <work>/c is drive C, <work>/d drive D, <work>/cc a sibling that shares the
// prefix of C's root, <work>/secret a file outside every drive.
void MakeTree() {
    const std::string c = g_work + "/c";
    MakeDir(c);
    MakeDir(c + "/Sub");
    MakeDir(c + "/Sub/Inner");
    MakeDir(c + "/sub");  // differs from Sub only in case
    MakeFile(c + "/File.TXT");
    MakeFile(c + "/Sub/Data.tar.gz");
    if (symlink("loop", (c + "/loop").c_str()) != 0) Fail("cannot make the drive tree");
    MakeDir(g_work + "/d");
    MakeDir(g_work + "/d/GAMES");
    MakeDir(g_work + "/cc");
    MakeFile(g_work + "/secret");
    g_drives[0] = {'C', c};
    g_drives[1] = {'D', g_work + "/d"};
    g_drives[2] = {'E', g_work + "/cc"};
}

void InstallDrives(char current) {
    host::ResetDrives();
    host::RemoveDrive('C');
    host::SetDrive('C', host::Drive{g_drives[0].root, std::string("Sub\\Inner")});
    // D follows the working directory, which lies outside it: D stands at
    // its root.
    host::SetDrive('D', host::Drive{g_drives[1].root, std::nullopt});
    host::SetDrive('E', host::Drive{g_drives[2].root, std::string("")});
    host::SetCurrentDrive(current);
}

const std::string* RootOf(char letter) {
    for (const DriveRoot& d : g_drives) {
        if (d.letter == letter) return &d.root;
    }
    return nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char NamedDrive(std::string_view name, char current) {
    bool letter = name.size() >= 2 && name[1] == ':' &&
                  ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    if (!letter) return current;
    return name[0] >= 'a' ? static_cast<char>(name[0] - 32) : name[0];
}

// Every component of text (split at sep) is a plain name.
bool PlainComponents(std::string_view text, char sep) {
    if (text.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_work = kestravo::fuzz::MakeWorkDir("names");
    kestravo::fuzz::TrapFatalErrors();
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char current = "CDE"[data[0] % 3];
    std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    InstallDrives(current);

    const char drive = NamedDrive(name, current);
    const std::string* root = RootOf(drive);
    const bool unc = drive == current && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]) &&
                     !(name.size() >= 2 && name[1] == ':');

    host::HostPath hostPath = host::ResolveHostPath(name);
    host::DosFullName full = host::ResolveDosName(name);

    if (root == nullptr || unc) {
        if (hostPath.code != RC_PATHNOTFOUND) Fail("a name on no drive was resolved");
        if (full.code != RC_PATHNOTFOUND) Fail("a name on no drive got a full form");
        return 0;
    }
    if (hostPath.code == 0) {
        const std::string& p = hostPath.path;
        if (p.find('\0') != std::string::npos) Fail("a NUL in a host path");
        if (p != *root) {
            if (p.compare(0, root->size() + 1, *root + "/") != 0) Fail("a host path outside its drive's root");
            if (!PlainComponents(std::string_view(p).substr(root->size() + 1), '/'))
                Fail("a host path with a ., .. or empty component");
        }
        std::string parent = p == *root ? p : p.substr(0, p.rfind('/'));
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail("resolved into a missing directory");
        if (hostPath.exists && lstat(p.c_str(), &st) != 0) Fail("a missing file reported as existing");
    }
    if (full.code == 0) {
        const std::string& n = full.name;
        if (n.size() < 3 || n[0] != drive || n[1] != ':' || n[2] != '\\') Fail("a full form without its drive");
        if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos)
            Fail("a full form with '/' or NUL");
        if (!PlainComponents(std::string_view(n).substr(3), '\\'))
            Fail("a full form with a ., .. or empty component");
        // (The empty name names no file for the host, while its full form
        // is the current directory.)
        host::HostPath again = host::ResolveHostPath(n);
        if (name.empty()) return 0;
        if (again.code != hostPath.code || (again.code == 0 && again.path != hostPath.path)) {
            std::fprintf(stderr, "name -> %u '%s'; full form '%s' -> %u '%s'\n", hostPath.code,
                         hostPath.path.c_str(), n.c_str(), again.code, again.path.c_str());
            Fail("the full form resolves to another file than the name");
        }
    }
    return 0;
}
