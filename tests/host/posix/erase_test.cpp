// SPDX-License-Identifier: MIT
// EraseIfUnchanged: a moved source is erased only when it is still the file
// that was read, unchanged, and nobody holds it open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class HostErase : public testing::TempDirTest {
protected:
    host::FileState StateOf(const char* name) {
        host::FileState state{};
        EXPECT_EQ(host::Table().NamedState(name, &state), 0) << name;
        return state;
    }
    // No file but the named ones: nothing was left set aside.
    void ExpectOnly(const std::vector<std::string>& names) { EXPECT_EQ(testing::Listing(dir()), names); }
};

TEST_F(HostErase, AnUnchangedFileIsErasedAndAChangedOneKeptUnderItsName) {
    WriteFile(Path("a.txt"), "as read");
    host::FileState read = StateOf("a.txt");
    EXPECT_EQ(host::Table().EraseIfUnchanged("A.TXT", &read), 0);
    EXPECT_FALSE(Exists(Path("a.txt")));

    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    } cases[] = {
        {"grown", [](const std::string& p) { WriteFile(p, "as read, and more"); }},
        {"replaced", [](const std::string& p) {
             WriteFile(p + ".new", "as read");
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         }},
        {"touched", [](const std::string& p) {
             timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 1}};
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("b.txt"), "as read");
        read = StateOf("b.txt");
        c.change(Path("b.txt"));
        const std::string now = ReadFile(Path("b.txt"));
        EXPECT_EQ(host::Table().EraseIfUnchanged("b.txt", &read), RC_SOURCECHANGED);
        EXPECT_EQ(ReadFile(Path("b.txt")), now);
        ExpectOnly({"b.txt"});
    }
}

// A descriptor open on the file (a writer that would go on writing into it)
// keeps it, as long as the host grants leases on it (owner or root).
TEST_F(HostErase, AFileSomeoneHoldsOpenIsKept) {
    WriteFile(Path("log.txt"), "line\n");
    const host::FileState read = StateOf("log.txt");
    int writer = open(Path("log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(host::Table().EraseIfUnchanged("log.txt", &read), RC_SOURCECHANGED);
    ExpectOnly({"log.txt"});
    ASSERT_EQ(write(writer, "more\n", 5), 5);
    close(writer);
    EXPECT_EQ(ReadFile(Path("log.txt")), "line\nmore\n");
}

// As the plain erase: read-only files and directories are refused, a
// symbolic link is erased itself and its target stays.
TEST_F(HostErase, ReadOnlyFilesDirectoriesAndLinksAsTheEraseTreatsThem) {
    WriteFile(Path("ro.txt"), "x");
    ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
    host::FileState state = StateOf("ro.txt");
    EXPECT_EQ(host::Table().EraseIfUnchanged("ro.txt", &state), RC_ACCESSDENIED);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    EXPECT_EQ(host::Table().EraseIfUnchanged("sub", &state), RC_ACCESSDENIED);
    WriteFile(Path("target.txt"), "kept");
    ASSERT_EQ(symlink("target.txt", Path("link.txt").c_str()), 0);
    state = StateOf("link.txt");  // the target's, as a copy through the link reads it
    EXPECT_EQ(host::Table().EraseIfUnchanged("link.txt", &state), 0);
    ExpectOnly({"ro.txt", "sub", "target.txt"});
    EXPECT_EQ(host::Table().EraseIfUnchanged("missing.txt", &state), RC_FILENOTFOUND);
}

}  // namespace
}  // namespace kestravo
