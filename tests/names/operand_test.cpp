// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "kestravo.h"
#include "names/operand.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::TempDirTest;
using testing::WriteFile;

// The default drive table: C at the host root, its current directory the
// test's working directory, spelled as the host spells it.
class OperandTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        cwdDos_ = ShortDosDir();
    }

    std::unique_ptr<FileOperand> Prepare(const std::string& name) const {
        auto op = std::make_unique<FileOperand>();
        PrepareOperand(ShortStr::From(name), *op);
        return op;
    }

    // A full DOS name of a name in the working directory (through a short
    // link to it where the directory is too deep for one; ShortDosDir).
    std::string Here(const std::string& name) const { return cwdDos_ + "\\" + name; }
    std::string Upper(std::string text) const {
        for (char& c : text) c = UpCase(c);
        return text;
    }

    std::string cwdDos_;
};

// A name is kept as given, whatever its length; only names that no host path
// can stand for are refused.
TEST_F(OperandTest, KeepsTheNameAsGivenAndRefusesOnlyNamesThatReachNoHostFile) {
    struct Case {
        std::string given;
        uint8_t code;
    } cases[] = {
        {"archive.tar.gz", RC_OK},
        {".profile", RC_OK},
        {"sub\\..\\Notes.Txt", RC_OK},
        {"sub\\file.", RC_OK},
        {"nodir\\x.c", RC_OK},  // left to the probe or the create
        {std::string(200, 'x'), RC_OK},
        {std::string(255, 'y'), RC_OK},
        {"", RC_PATHNOTFOUND},
        {std::string("abc.txt\0x", 9), RC_PATHNOTFOUND},
        {"\\\\server\\share\\f.txt", RC_PATHNOTFOUND},
        {"q:\\x.txt", RC_PATHNOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        auto op = Prepare(c.given);
        EXPECT_EQ(op->code, c.code);
        EXPECT_EQ(std::string(op->name.view()), c.given);
    }
}

TEST_F(OperandTest, OneFileExactlyWhenBothNamesReachOneHostFile) {
    WriteFile(Path("abc.txt"), "contents");
    WriteFile(Path("other.txt"), "contents");
    WriteFile(Path("x.tar.gz"), "contents");
    WriteFile(Path("xtar.gz"), "contents");
    WriteFile(Path("two.txt"), "lower");
    WriteFile(Path("TWO.TXT"), "upper");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(link(Path("abc.txt").c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("abc.txt", Path("soft.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing.txt", Path("dangling.txt").c_str()), 0);

    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"abc.txt", "ABC.TXT", true},
        {"abc.txt", Here("abc.txt"), true},
        {"abc.txt", Upper(Here("abc.txt")), true},
        {"abc.txt", Here("sub\\..\\abc.txt"), true},
        {"abc.txt", "hard.txt", true},
        {"abc.txt", "soft.txt", true},
        {"hard.txt", "soft.txt", true},
        // Names that the split makes look alike, of two files or of none.
        {"abc.txt", "sub\\abc.txt", false},
        {"x.tar.gz", "xtar.gz", false},
        {"two.txt", "TWO.TXT", false},
        {"abc.txt", "other.txt", false},
        {"abc.txt", "missing.txt", false},
        {"abc.txt", std::string(200, 'x'), false},
        // Neither there: one file exactly when both lead to one host path.
        {"missing.txt", "sub\\..\\missing.txt", true},
        {"missing.txt", "MISSING.TXT", false},
        {"missing.txt", "dangling.txt", false},
        {"missing.txt", "sub\\missing.txt", false},
        // Names that reach no file are never one.
        {"", "", false},
        {"\\\\server\\abc.txt", "\\\\server\\abc.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        auto a = Prepare(c.a);
        auto b = Prepare(c.b);
        EXPECT_EQ(SameFile(*a, *b), c.same);
        EXPECT_EQ(SameFile(*b, *a), c.same);
    }
    // Nothing was created or changed on the way.
    EXPECT_FALSE(testing::Exists(Path("missing.txt")));
    EXPECT_FALSE(testing::Exists(Path("MISSING.TXT")));
    EXPECT_EQ(testing::ReadFile(Path("abc.txt")), "contents");
}

// A missing name and its full name are one file by their host path, which a
// link to the directory does not give: the full name must be the working
// directory's own, and that fits a ShortStr only where the directory leaves
// room for it.
TEST_F(OperandTest, AMissingNameAndItsFullNameAreOneFile) {
    const std::string full = DosDir() + "\\missing.txt";
    if (full.size() > 255) GTEST_SKIP() << "the full name, " << full.size() << " characters, does not fit 255";
    auto bare = Prepare("missing.txt");
    auto whole = Prepare(full);
    EXPECT_TRUE(SameFile(*bare, *whole));
    EXPECT_TRUE(SameFile(*whole, *bare));
    EXPECT_FALSE(SameFile(*bare, *Prepare(DosDir() + "\\MISSING.TXT")));
    EXPECT_FALSE(testing::Exists(Path("missing.txt")));
}

}  // namespace
}  // namespace kestravo
