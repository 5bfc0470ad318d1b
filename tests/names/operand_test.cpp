// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "frame/file_layer.h"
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
        cwdDos_ = DosDir();
        ASSERT_LT(cwdDos_.size(), kMaxOemName - 10) << "temporary directory too deep";
    }

    std::unique_ptr<FileOperand> Prepare(const std::string& name) const {
        auto op = std::make_unique<FileOperand>();
        PrepareOperand(ShortStr::From(name), *op);
        return op;
    }

    // The full DOS name of a name in the working directory.
    std::string Here(const std::string& name) const { return cwdDos_ + "\\" + name; }
    std::string Upper(std::string text) const {
        for (char& c : text) c = UpCase(c);
        return text;
    }

    std::string cwdDos_;
};

TEST_F(OperandTest, ResolvesNamesItCanBindAndRefusesTheOthers) {
    // A bare name whose full form is exactly as long as the layer binds, and
    // one character longer.
    const std::string longest(kMaxOemName - cwdDos_.size() - 1, 'n');
    struct Case {
        std::string given;
        uint8_t code;
        std::string resolved;
    } cases[] = {
        {"archive.tar.gz", RC_OK, Here("archive.tar.gz")},
        {".profile", RC_OK, Here(".profile")},
        {"Notes.Txt", RC_OK, Here("Notes.Txt")},
        {"sub\\..\\Notes.Txt", RC_OK, Here("Notes.Txt")},
        {"sub\\file.", RC_OK, Here("sub\\file.")},
        {Here("sub\\x.c"), RC_OK, Here("sub\\x.c")},
        {longest, RC_OK, Here(longest)},
        {longest + "n", RC_PATHNOTFOUND, ""},
        {std::string(200, 'x'), RC_PATHNOTFOUND, ""},
        {"", RC_PATHNOTFOUND, ""},
        {std::string("abc.txt\0x", 9), RC_PATHNOTFOUND, ""},
        {"\\\\server\\share\\f.txt", RC_PATHNOTFOUND, ""},
        {"q:\\x.txt", RC_PATHNOTFOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        auto op = Prepare(c.given);
        EXPECT_EQ(op->code, c.code);
        EXPECT_EQ(std::string(op->resolved.view()), c.resolved);
    }
}

TEST_F(OperandTest, KeepsTheSplitAndTheNormalisedPath) {
    auto op = Prepare("archive.tar.gz");
    EXPECT_EQ(std::string(op->normalised.view()), cwdDos_ + "\\ARCHIVETAR.GZ");
    EXPECT_EQ(op->record.Drive, 'C');
    EXPECT_EQ(testing::ToString(op->record.Name), "ARCHIVETAR");
    EXPECT_EQ(testing::ToString(op->record.Ext), "GZ");
    // A refused name is still split: sameness by text does not need the file.
    auto unc = Prepare("\\\\server\\share\\f.txt");
    EXPECT_EQ(std::string(unc->normalised.view()), cwdDos_ + "\\F.TXT");
}

TEST_F(OperandTest, RecognisesOneFileUnderTwoNames) {
    WriteFile(Path("abc.txt"), "contents");
    WriteFile(Path("other.txt"), "contents");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(link(Path("abc.txt").c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("abc.txt", Path("soft.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing.txt", Path("dangling.txt").c_str()), 0);

    struct Case {
        std::string a, b;
        bool sameText;  // the normalised paths are equal
        bool same;
    } cases[] = {
        {"abc.txt", "ABC.TXT", true, true},
        {"abc.txt", "Abc.Txt", true, true},
        // The current directory keeps its spelling, a full path is upper-cased.
        {"abc.txt", Here("abc.txt"), false, true},
        {"abc.txt", Upper(Here("abc.txt")), false, true},
        {Here("abc.txt"), Upper(Here("ABC.TXT")), true, true},
        {"abc.txt", Here("sub\\..\\abc.txt"), false, true},
        {"abc.txt", Here("hard.txt"), false, true},
        {"abc.txt", Here("soft.txt"), false, true},
        {"hard.txt", "soft.txt", false, true},
        {"abc.txt", "other.txt", false, false},
        {"abc.txt", Here("other.txt"), false, false},
        {"abc.txt", "missing.txt", false, false},
        {"missing.txt", Here("dangling.txt"), false, false},
        {"missing.txt", Here("MISSING.TXT"), false, false},
        {"abc.txt", std::string(200, 'x'), false, false},
        // Equal text decides on its own: the relative directory is dropped by
        // the split, so these count as one file although sub\abc.txt is none.
        {"abc.txt", "sub\\abc.txt", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        auto a = Prepare(c.a);
        auto b = Prepare(c.b);
        EXPECT_EQ(a->normalised == b->normalised, c.sameText);
        EXPECT_EQ(SameFile(*a, *b), c.same);
        EXPECT_EQ(SameFile(*b, *a), c.same);
    }
    // Nothing was created or changed on the way.
    EXPECT_FALSE(testing::Exists(Path("missing.txt")));
    EXPECT_EQ(testing::ReadFile(Path("abc.txt")), "contents");
}

}  // namespace
}  // namespace kestravo
