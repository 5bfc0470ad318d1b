// SPDX-License-Identifier: MIT
// The DOS name grammar by text alone: nothing here touches a file system or
// the drive table, so the cases run without a fixture.
#include <gtest/gtest.h>

#include <string>

#include "host/common/dos_grammar.h"

namespace kestravo {
namespace {

using host::dos::AddComponents;
using host::dos::NameText;
using host::dos::SplitName;

TEST(DosGrammar, SplitNameTellsDriveRootNetworkAndNul) {
    struct Case {
        std::string name;
        char drive;
        bool hasNul;
        bool network;
        bool rooted;
        std::string path;
    } cases[] = {
        {"", 0, false, false, false, ""},
        {"FILE.TXT", 0, false, false, false, "FILE.TXT"},
        {"c:", 'C', false, false, false, ""},
        {"d:x\\y", 'D', false, false, false, "x\\y"},
        {"Z:\\x", 'Z', false, false, true, "\\x"},
        {"a:/x", 'A', false, false, true, "/x"},
        {"\\x", 0, false, false, true, "\\x"},
        {"/x", 0, false, false, true, "/x"},
        {"\\\\server\\share", 0, false, true, true, "\\\\server\\share"},
        {"//server/share", 0, false, true, true, "//server/share"},
        // After a drive letter two separators are only a doubled separator.
        {"C:\\\\x", 'C', false, false, true, "\\\\x"},
        // Not a drive: a digit or punctuation before the colon.
        {"1:x", 0, false, false, false, "1:x"},
        {"@:x", 0, false, false, false, "@:x"},
        {":x", 0, false, false, false, ":x"},
        {std::string("a\0b", 3), 0, true, false, false, ""},
        {std::string("C:\\x\0", 5), 0, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameText text = SplitName(c.name);
        EXPECT_EQ(text.drive, c.drive);
        EXPECT_EQ(text.hasNul, c.hasNul);
        EXPECT_EQ(text.network, c.network);
        EXPECT_EQ(text.rooted, c.rooted);
        EXPECT_EQ(text.path, c.path);
    }
}

TEST(DosGrammar, ComponentsResolveDotsAndTheFinalDot) {
    struct Case {
        std::string start;
        std::string text;
        bool dropFinalDot;
        std::string relative;
    } cases[] = {
        {"", "a\\b/c", false, "a/b/c"},
        {"", "\\\\a\\\\b\\", false, "a/b"},
        {"x/y", "z", false, "x/y/z"},
        {"x/y", ".\\z\\.", false, "x/y/z"},
        {"x/y", "..\\z", false, "x/z"},
        // ".." at the root stays at the root.
        {"x", "..\\..\\..\\z", false, "z"},
        {"", "..", false, ""},
        // The final dot: dropped only when asked, only on the result's last
        // component, and "..." is the parent.
        {"", "README.", false, "README."},
        {"", "README.", true, "README"},
        {"", "DIR.\\FILE", true, "DIR./FILE"},
        {"", "X.\\.", true, "X"},
        {"a/b", "...", true, "a"},
        {"a/b", "...", false, "a/b/..."},
        {"", ".", true, ""},
        {"", "..\\.", true, ""},
        {"", "A..", true, "A."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + " + " + c.text + (c.dropFinalDot ? " (drop final dot)" : ""));
        std::string relative = c.start;
        AddComponents(relative, c.text, c.dropFinalDot);
        EXPECT_EQ(relative, c.relative);
    }
}

// Separators are looked for eight bytes at a time: each must be found at
// every offset in a word and in the tail, however long the components, and
// bytes next to '/' and '\\' in value ('.', '0', '[', ']', bytes above
// 0x7F) must not be taken for one.
TEST(DosGrammar, SeparatorsAreFoundAtEveryOffset) {
    const std::string filler = "0.[]\xAF\xDC-]";
    for (size_t first = 1; first <= 17; ++first) {
        for (size_t second = 1; second <= 10; ++second) {
            std::string a, b;
            for (size_t i = 0; i < first; ++i) a += filler[i % 8];
            for (size_t i = 0; i < second; ++i) b += filler[(i + 3) % 8];
            if (a == "." || a == ".." || b == "." || b == "..") continue;
            for (const char* sep : {"/", "\\", "//", "/./", "\\x\\..\\"}) {
                const std::string text = a + sep + b;
                SCOPED_TRACE(text);
                std::string relative;
                AddComponents(relative, text, false);
                EXPECT_EQ(relative, a + "/" + b);
                // From the root, and after a final separator.
                relative.clear();
                AddComponents(relative, "/" + text + "/", false);
                EXPECT_EQ(relative, a + "/" + b);
            }
        }
    }
}

// kept marks how much of the starting text survives: the part of a path that
// comes from the working directory, which is taken as the host spells it.
TEST(DosGrammar, KeptTracksHowMuchOfTheStartSurvives) {
    struct Case {
        std::string text;
        bool dropFinalDot;
        std::string relative;
        size_t kept;
    } cases[] = {
        {"f", false, "w/d/f", 3},
        {"..\\f", false, "w/f", 1},
        {"..\\..\\f", false, "f", 0},
        {"..\\d\\f", false, "w/d/f", 1},
        {".", true, "w/d", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string relative = "w/d";
        size_t kept = relative.size();
        AddComponents(relative, c.text, c.dropFinalDot, &kept);
        EXPECT_EQ(relative, c.relative);
        EXPECT_EQ(kept, c.kept);
    }
    // A final dot on the start's own last component cuts back into it.
    std::string relative = "w/d.";
    size_t kept = relative.size();
    AddComponents(relative, "", true, &kept);
    EXPECT_EQ(relative, "w/d");
    EXPECT_EQ(kept, 3u);
}

}  // namespace
}  // namespace kestravo
