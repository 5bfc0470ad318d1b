// SPDX-License-Identifier: MIT
// KESTRAVO_DRIVES as the drive table takes it, and the current drive that
// follows the working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "host/common/drives.h"
#include "host/host.h"
#include "host/names.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::WriteFile;

class DriveConfigTest : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* d : {"d", "d/in", "d/in/deep", "e", "e/sub", "c"}) {
            ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
        }
        WriteFile(Path("file.txt"), "x");
        ASSERT_EQ(symlink(Path("d").c_str(), Path("link-to-d").c_str()), 0);
    }

    // Every drive of the table: letter to root.
    static std::map<char, std::string> Table() {
        std::map<char, std::string> out;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (auto drive = host::FindDrive(letter)) out[letter] = drive->root;
        }
        return out;
    }
    // The host entry cuts only to the buffer it is given: one of PATH_MAX.
    static std::string Current(uint8_t drive) {
        std::string text(PATH_MAX, '\0');
        uint16_t code = host::Table().CurrentDirectory(drive, text.data(), text.size());
        return code != 0 ? "#" + std::to_string(code) : std::string(text.c_str());
    }
};

TEST_F(DriveConfigTest, EachValueGivesItsTableAndNamesEveryEntryLeftOut) {
    const std::string d = Path("d");
    const std::string e = Path("e");
    struct Case {
        std::string spec;
        std::map<char, std::string> table;
        std::vector<std::string> rejected;  // "entry: reason"
    } cases[] = {
        {"", {{'C', "/"}}, {}},
        {"D=" + d + ";E=" + e, {{'C', "/"}, {'D', d}, {'E', e}}, {}},
        {"d=" + d + ";", {{'C', "/"}, {'D', d}}, {}},
        {" d = " + d + ";;", {{'C', "/"}, {'D', d}}, {}},
        {"D=" + d + "/", {{'C', "/"}, {'D', d}}, {}},
        {"D=" + Path("link-to-d"), {{'C', "/"}, {'D', d}}, {}},
        {"C=" + Path("c"), {{'C', Path("c")}}, {}},
        {"D=relative/path", {{'C', "/"}}, {"D=relative/path: the host path is not absolute"}},
        {"D=", {{'C', "/"}}, {"D=: the host path is empty"}},
        {"D=" + Path("missing"), {{'C', "/"}}, {"D=" + Path("missing") + ": the host path does not exist"}},
        {"D=" + Path("file.txt"), {{'C', "/"}},
         {"D=" + Path("file.txt") + ": the host path is not a directory"}},
        {"1=" + d + ";DD=" + d + ";=" + d, {{'C', "/"}},
         {"1=" + d + ": the drive letter is not one letter A to Z",
          "DD=" + d + ": the drive letter is not one letter A to Z",
          "=" + d + ": the drive letter is not one letter A to Z"}},
        {"D" + d, {{'C', "/"}}, {"D" + d + ": no '=' between the drive letter and the host path"}},
        {"D=" + d + ";E=" + e + ";d=" + e, {{'C', "/"}, {'E', e}},
         {"D=" + d + ": the drive letter D is given more than once",
          "d=" + e + ": the drive letter D is given more than once"}},
        // A C that cannot be mapped where it was asked to be is no C at all.
        {"C=relative;D=" + d, {{'D', d}}, {"C=relative: the host path is not absolute"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        host::ConfigureDrives(c.spec);
        EXPECT_EQ(Table(), c.table);
        std::vector<std::string> rejected;
        for (const host::RejectedDrive& r : host::RejectedDrives()) rejected.push_back(r.entry + ": " + r.reason);
        EXPECT_EQ(rejected, c.rejected);
    }
}

// Blanks before the path are skipped; blanks after it are part of it (a
// directory name may end in one), so "<d> " is another directory.
TEST_F(DriveConfigTest, BlanksAfterThePathArePartOfIt) {
    host::ConfigureDrives("D=" + Path("d") + " ");
    EXPECT_FALSE(host::FindDrive('D'));
    ASSERT_EQ(host::RejectedDrives().size(), 1u);
    EXPECT_EQ(host::RejectedDrives()[0].reason, "the host path does not exist");
}

// The current drive is the one whose root is the deepest that holds the
// working directory, standing in it; the others stand at their roots.
TEST_F(DriveConfigTest, TheCurrentDriveFollowsTheWorkingDirectory) {
    host::ConfigureDrives("D=" + Path("d") + ";E=" + Path("e") + ";F=" + Path("d/in/deep"));
    std::string here = dir().substr(1);
    for (char& c : here) c = c == '/' ? '\\' : c;
    struct Case {
        std::string cwd;
        uint8_t current;
        std::string c, d, e, f;  // each drive's current directory
    } cases[] = {
        {dir(), 3, here, "", "", ""},
        {Path("d"), 4, "", "", "", ""},
        {Path("d/in"), 4, "", "in", "", ""},
        {Path("d/in/deep"), 6, "", "", "", ""},
        {Path("e"), 5, "", "", "", ""},
        {"/", 3, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        EXPECT_EQ(host::Table().CurrentDrive(), c.current);
        EXPECT_EQ(Current(3), c.c);
        EXPECT_EQ(Current(4), c.d);
        EXPECT_EQ(Current(5), c.e);
        EXPECT_EQ(Current(6), c.f);
    }
    // Relative names follow: in d/in, "x.txt" is D:\in\x.txt, ".." stops at
    // D's root, and "C:x.txt" is at C's root.
    ASSERT_EQ(chdir(Path("d/in").c_str()), 0);
    EXPECT_EQ(host::ResolveHostPath("x.txt").path, Path("d/in/x.txt"));
    EXPECT_EQ(host::ResolveHostPath("..\\..\\..\\x.txt").path, Path("d/x.txt"));
    EXPECT_EQ(host::ResolveHostPath("D:\\..\\x.txt").path, Path("d/x.txt"));
    EXPECT_EQ(host::ResolveHostPath("C:x.txt").path, "/x.txt");
    EXPECT_EQ(host::ResolveDosName("x.txt").name, "D:\\in\\x.txt");
}

// C moved away from "/" and the working directory on no drive: C is the
// current drive at its root, and a relative name without a drive letter
// stays in the working directory, ".." stopping there.
TEST_F(DriveConfigTest, AWorkingDirectoryOnNoDriveKeepsRelativeNamesInIt) {
    host::ConfigureDrives("C=" + Path("c") + ";D=" + Path("d"));
    ASSERT_EQ(chdir(Path("e").c_str()), 0);
    EXPECT_EQ(host::Table().CurrentDrive(), 3);
    EXPECT_EQ(Current(3), "");
    struct Case {
        std::string name;
        std::string path;
    } cases[] = {
        {"x.txt", Path("e/x.txt")},
        {"..\\..\\x.txt", Path("e/x.txt")},
        {"sub\\x.txt", Path("e/sub/x.txt")},
        {"\\x.txt", Path("c/x.txt")},
        {"C:x.txt", Path("c/x.txt")},
        {"C:\\..\\x.txt", Path("c/x.txt")},
        {"D:x.txt", Path("d/x.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostPath found = host::ResolveHostPath(c.name);
        EXPECT_EQ(found.code, 0);
        EXPECT_EQ(found.path, c.path);
    }
    // Such a name has no DOS form to show.
    EXPECT_EQ(host::ResolveDosName("x.txt").code, RC_PATHNOTFOUND);
    // Without any drive at all, the rule is the same.
    host::RemoveDrive('C');
    host::RemoveDrive('D');
    EXPECT_EQ(host::ResolveHostPath("x.txt").path, Path("e/x.txt"));
    EXPECT_EQ(host::ResolveHostPath("\\x.txt").code, RC_PATHNOTFOUND);
}

TEST_F(DriveConfigTest, MapDriveChecksTheLetterAndTheRoot) {
    struct Case {
        char letter;
        std::string root;
        uint16_t code;
    } cases[] = {
        {'d', Path("d"), 0},
        {'E', Path("link-to-d") + "/", 0},
        {'@', Path("d"), RC_INVALIDDRIVE},
        {'[', Path("d"), RC_INVALIDDRIVE},
        {'1', Path("d"), RC_INVALIDDRIVE},
        {'F', "relative", RC_PATHNOTFOUND},
        {'F', Path("missing"), RC_PATHNOTFOUND},
        {'F', Path("file.txt"), RC_PATHNOTFOUND},
        {'F', "", RC_PATHNOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + "=" + c.root);
        EXPECT_EQ(host::MapDrive(c.letter, c.root.c_str()), c.code);
    }
    EXPECT_EQ(Table(), (std::map<char, std::string>{{'C', "/"}, {'D', Path("d")}, {'E', Path("d")}}));
    EXPECT_EQ(host::MapDrive('d', nullptr), 0);
    EXPECT_EQ(host::ResolveHostPath("D:\\x.txt").code, RC_PATHNOTFOUND);
    EXPECT_EQ(host::MapDrive('q', nullptr), 0);  // removing a letter that is not there
    EXPECT_EQ(host::MapDrive('?', nullptr), RC_INVALIDDRIVE);
}

}  // namespace
}  // namespace kestravo
