// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "host/common/drives.h"
#include "host/host.h"
#include "host/names.h"
#include "host/posix/ops.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

class HostDrives : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        real_ = dir();
        ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    }
    // CurrentDirectory's answer, or "#code" when it fails. The entry cuts
    // only to the buffer it is given: by default one of PATH_MAX.
    static std::string Current(uint8_t drive, size_t capacity = PATH_MAX) {
        std::string text(capacity, '\0');
        uint16_t code = host::Table().CurrentDirectory(drive, text.data(), capacity);
        return code != 0 ? "#" + std::to_string(code) : std::string(text.c_str());
    }
    std::string real_;
};

TEST_F(HostDrives, TheDefaultIsDriveCAtTheHostRootStandingInTheWorkingDirectory) {
    EXPECT_EQ(host::Table().CurrentDrive(), 3);
    std::string expected = real_.substr(1);
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(Current(3), expected);
    EXPECT_EQ(Current(3, 4), expected.substr(0, 3));
    ASSERT_EQ(chdir("sub"), 0);
    EXPECT_EQ(Current(3), expected + "\\sub");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(Current(3), "");
    for (uint8_t drive : {0, 1, 4, 26, 27}) EXPECT_EQ(Current(drive), "#15") << int{drive};
}

// The working directory is asked of the host table, like every other fact
// about the host: a swapped entry is what drives and relative names follow,
// and its failure fails relative names alone.
std::string g_workingDirectory;
uint16_t FixedWorkingDirectory(char* text, size_t capacity) {
    if (g_workingDirectory.size() >= capacity) return RC_PATHNOTFOUND;
    g_workingDirectory.copy(text, g_workingDirectory.size());
    text[g_workingDirectory.size()] = '\0';
    return 0;
}
uint16_t GoneWorkingDirectory(char*, size_t) { return RC_PATHNOTFOUND; }

TEST_F(HostDrives, TheWorkingDirectoryComesFromTheHostTable) {
    testing::WriteFile(Path("sub/f.txt"), "x");
    g_workingDirectory = real_ + "/sub";
    host::Table().WorkingDirectory = FixedWorkingDirectory;
    std::string expected = g_workingDirectory.substr(1);
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(Current(3), expected);
    EXPECT_EQ(host::ResolveHostPath("F.TXT").path, real_ + "/sub/f.txt");
    EXPECT_EQ(host::ResolveDosName("f.txt").name, "C:\\" + expected + "\\f.txt");

    host::Table().WorkingDirectory = GoneWorkingDirectory;
    EXPECT_EQ(Current(3), "#3");
    EXPECT_EQ(host::ResolveHostPath("f.txt").code, RC_PATHNOTFOUND);
    EXPECT_EQ(host::ResolveDosName("f.txt").code, RC_PATHNOTFOUND);
    host::HostPath rooted = host::ResolveHostPath(real_ + "/sub/f.txt");
    EXPECT_EQ(rooted.code, 0);
    EXPECT_TRUE(rooted.exists);
}

// Every exported operation reads the working directory once, however many
// names it resolves (its inner operations included), and the next operation
// reads it afresh: a chdir between two operations is followed. A failed read
// stands for the whole operation, never for the next one.
int g_reads = 0;
int g_failReads = 0;  // reads still to fail
uint16_t CountedWorkingDirectory(char* text, size_t capacity) {
    ++g_reads;
    if (g_failReads > 0) {
        --g_failReads;
        return RC_PATHNOTFOUND;
    }
    return host::posix::WorkingDirectory(text, capacity);
}

TEST_F(HostDrives, EachOperationReadsTheWorkingDirectoryOnce) {
    testing::WriteFile(Path("a.txt"), "first");
    testing::WriteFile(Path("sub/only.txt"), "below");
    host::Table().WorkingDirectory = CountedWorkingDirectory;
    using testing::CStr;
    struct Case {
        const char* what;
        uint8_t (*run)();
        uint8_t code;
    } cases[] = {
        {"FILEEXIST", [] { return FILEEXIST(CStr("a.txt").get()); }, RC_OK},
        {"COPYFILE", [] { return COPYFILE(CStr("a.txt").get(), CStr("b.txt").get()); }, RC_OK},
        {"RENAMEFILE", [] { return RENAMEFILE(CStr("b.txt").get(), CStr("c.txt").get()); }, RC_OK},
        {"COMPAREFILE",
         [] {
             uint8_t result[256] = {};
             return COMPAREFILE(CStr("a.txt").get(), CStr("c.txt").get(), result, 255);
         },
         RC_OK},
        {"SEPARATEFILENAME",
         [] {
             char drive = 0;
             uint8_t dir[256], name[256], ext[256];
             SEPARATEFILENAME(CStr("a.txt").get(), &drive, dir, 255, name, 255, ext, 255);
             return static_cast<uint8_t>(dir[0] > 1 ? RC_OK : 255);
         },
         RC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reads = 0;
        EXPECT_EQ(c.run(), c.code);
        EXPECT_EQ(g_reads, 1);
    }
    EXPECT_EQ(testing::ReadFile(Path("c.txt")), "first");

    // Two operations, a chdir between them: the second one is in sub.
    g_reads = 0;
    EXPECT_EQ(FILEEXIST(CStr("only.txt").get()), RC_FILENOTFOUND);
    ASSERT_EQ(chdir("sub"), 0);
    EXPECT_EQ(FILEEXIST(CStr("only.txt").get()), RC_OK);
    EXPECT_EQ(g_reads, 2);
    ASSERT_EQ(chdir(".."), 0);

    // The first read fails: every relative name of that copy fails with it
    // (no second read finds the directory again halfway), nothing is made,
    // and the next copy reads the directory afresh.
    g_reads = 0;
    g_failReads = 1;
    EXPECT_NE(COPYFILE(CStr("a.txt").get(), CStr("d.txt").get()), RC_OK);
    EXPECT_EQ(g_reads, 1);
    EXPECT_FALSE(testing::Exists(Path("d.txt")));
    EXPECT_EQ(COPYFILE(CStr("a.txt").get(), CStr("d.txt").get()), RC_OK);
    EXPECT_EQ(g_reads, 2);
    EXPECT_EQ(testing::ReadFile(Path("d.txt")), "first");

    // Outside an operation every host call reads it.
    g_reads = 0;
    EXPECT_EQ(host::ResolveHostPath("a.txt").path, real_ + "/a.txt");
    EXPECT_EQ(host::ResolveHostPath("a.txt").path, real_ + "/a.txt");
    EXPECT_EQ(g_reads, 2);
}

TEST_F(HostDrives, InstalledDrivesHaveTheirOwnRootsAndCurrentDirectories) {
    host::SetDrive('A', host::Drive{real_, "\\SUB\\.\\X\\..\\"});
    host::SetDrive('E', host::Drive{real_ + "/", std::nullopt});  // follows the working directory
    EXPECT_EQ(Current(1), "SUB");
    EXPECT_EQ(Current(5), "");
    ASSERT_EQ(chdir("sub"), 0);
    EXPECT_EQ(Current(5), "sub");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(Current(5), "");  // outside its root: at the root

    testing::WriteFile(Path("sub/f.txt"), "x");
    host::SetCurrentDrive('A');
    EXPECT_EQ(host::Table().CurrentDrive(), 1);
    host::HostPath found = host::ResolveHostPath("F.TXT");
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(found.path, real_ + "/sub/f.txt");
    EXPECT_EQ(host::ResolveDosName("f.txt").name, "A:\\SUB\\f.txt");

    host::RemoveDrive('C');
    EXPECT_EQ(Current(3), "#15");
    EXPECT_EQ(host::ResolveHostPath("C:\\tmp").code, RC_PATHNOTFOUND);
    host::ResetDrives();
    EXPECT_EQ(host::Table().CurrentDrive(), 3);
    EXPECT_EQ(Current(1), "#15");
    EXPECT_EQ(host::ResolveHostPath("C:\\").path, "/");
}

}  // namespace
}  // namespace kestravo
