// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestravo.h"
#include "names/operand.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::kWindowsHost;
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

    struct Pair {
        std::string a, b;
        bool same;
    };
    // Each pair either way round; nothing is created or changed on the way.
    void ExpectSameFile(const std::vector<Pair>& pairs) const {
        for (const Pair& c : pairs) {
            SCOPED_TRACE(c.a + " / " + c.b);
            auto a = Prepare(c.a);
            auto b = Prepare(c.b);
            EXPECT_EQ(SameFile(*a, *b), c.same);
            EXPECT_EQ(SameFile(*b, *a), c.same);
        }
        EXPECT_FALSE(testing::Exists(Path("missing.txt")));
        EXPECT_FALSE(testing::Exists(Path("MISSING.TXT")));
        EXPECT_EQ(testing::ReadFile(Path("abc.txt")), "contents");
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

// Names that differ only in case are two files on POSIX and one on Windows,
// whose names are case-insensitive: there two.txt and TWO.TXT are one file,
// and the create of MISSING.TXT would make missing.txt.
TEST_F(OperandTest, OneFileExactlyWhenBothNamesReachOneHostFile) {
    WriteFile(Path("abc.txt"), "contents");
    WriteFile(Path("other.txt"), "contents");
    WriteFile(Path("x.tar.gz"), "contents");
    WriteFile(Path("xtar.gz"), "contents");
    WriteFile(Path("two.txt"), "lower");
    WriteFile(Path("TWO.TXT"), "upper");
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
    ASSERT_TRUE(testing::MakeHardLink(Path("abc.txt"), Path("hard.txt")));

    const std::vector<Pair> cases = {
        {"abc.txt", "ABC.TXT", true},
        {"abc.txt", Here("abc.txt"), true},
        {"abc.txt", Upper(Here("abc.txt")), true},
        // The drive letter in either case: C: and c: name the same files.
        {Here("abc.txt"), "c" + Here("abc.txt").substr(1), true},
        {Here("missing.txt"), "c" + Here("missing.txt").substr(1), true},
        {"abc.txt", Here("sub\\..\\abc.txt"), true},
        {"abc.txt", "hard.txt", true},
        // Names that the split makes look alike, of two files or of none.
        {"abc.txt", "sub\\abc.txt", false},
        {"x.tar.gz", "xtar.gz", false},
        {"two.txt", "TWO.TXT", kWindowsHost},
        {"abc.txt", "other.txt", false},
        {"abc.txt", "missing.txt", false},
        {"abc.txt", std::string(200, 'x'), false},
        // Neither there: one file exactly when both lead to one host path.
        {"missing.txt", "sub\\..\\missing.txt", true},
        {"missing.txt", "MISSING.TXT", kWindowsHost},
        {"missing.txt", "sub\\missing.txt", false},
        // Names that reach no file are never one.
        {"", "", false},
        {"\\\\server\\abc.txt", "\\\\server\\abc.txt", false},
    };
    ExpectSameFile(cases);
}

// A symbolic link is one file with its target; a dangling one is no file.
TEST_F(OperandTest, ASymbolicLinkIsOneFileWithItsTarget) {
    WriteFile(Path("abc.txt"), "contents");
    ASSERT_TRUE(testing::MakeHardLink(Path("abc.txt"), Path("hard.txt")));
    if (!testing::MakeSymbolicLink("abc.txt", Path("soft.txt"))) GTEST_SKIP() << testing::NoSymbolicLinks();
    ASSERT_TRUE(testing::MakeSymbolicLink("missing.txt", Path("dangling.txt")));
    ExpectSameFile({
        {"abc.txt", "soft.txt", true},
        {"hard.txt", "soft.txt", true},
        {"missing.txt", "dangling.txt", false},
    });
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
    EXPECT_EQ(SameFile(*bare, *Prepare(DosDir() + "\\MISSING.TXT")), kWindowsHost);
    EXPECT_FALSE(testing::Exists(Path("missing.txt")));
}

}  // namespace
}  // namespace kestravo
