// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "host/common/drives.h"
#include "host/names.h"
#include "host/posix/resolve.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::WriteFile;

// A tree in the temporary directory, which is also drive D's root; D stands
// in its directory "Data". Drive C is the default (root "/", current
// directory the working directory, which is the temporary directory).
class HostNames : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        real_ = dir();
        for (const char* d : {"SUB", "SUB/Deep", "Data"}) ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
        for (const char* f : {"SUB/FILE.TXT", "SUB/File.TXT", "SUB/Zeta", "SUB/Deep/Inner.txt", "top.txt"}) {
            WriteFile(Path(f), f);
        }
        host::SetDrive('D', host::Drive{real_, "Data"});
    }
    // The working directory as the C drive spells it: "tmp\kestravo-test-X".
    std::string CwdOnC() const {
        std::string text = real_.substr(1);
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    std::string real_;
};

TEST_F(HostNames, ResolveHostPathFollowsTheDosRulesOnACaseSensitiveHost) {
    struct Case {
        std::string name;
        uint16_t code;
        std::string path;  // below the temporary directory
        bool exists;
    } cases[] = {
        {"D:\\SUB\\File.TXT", 0, "SUB/File.TXT", true},            // exact spelling first
        {"D:\\sub\\file.txt", 0, "SUB/FILE.TXT", true},            // first match in byte order
        {"d:\\sub\\deep\\INNER.TXT", 0, "SUB/Deep/Inner.txt", true},  // every component
        {"D:\\SUB\\Zeta.", 0, "SUB/Zeta", true},                   // final dot: no extension
        {"D:\\sub\\zeta.", 0, "SUB/Zeta", true},
        {"D:/SUB/Zeta", 0, "SUB/Zeta", true},                      // both separators
        {"D:\\..\\..\\Sub\\.\\ZETA", 0, "SUB/Zeta", true},         // ".." stays at the root
        {"D:..\\top.txt", 0, "top.txt", true},                     // relative to "Data"
        {"D:new.txt", 0, "Data/new.txt", false},                   // new: spelling kept
        {"D:\\sub\\New.Txt", 0, "SUB/New.Txt", false},
        {"D:\\SUB\\NEW.", 0, "SUB/NEW", false},
        {"D:\\SUB\\Zeta\\..\\...", 0, "", true},                   // "..." is ".." plus a final dot
        {"D:\\", 0, "", true},
        {"sub\\zeta", 0, "SUB/Zeta", true},                        // C: the working directory
        {"\\" + CwdOnC() + "\\SUB\\zeta", 0, "SUB/Zeta", true},
        {"c:TOP.TXT", 0, "top.txt", true},
        {"D:\\nodir\\x.txt", RC_PATHNOTFOUND, "", false},
        {"D:\\nodir\\deeper\\x.txt", RC_PATHNOTFOUND, "", false},
        {"D:\\SUB\\Zeta\\x", RC_PATHNOTFOUND, "", false},          // a file is no directory
        {"D:\\sub\\zeta\\x", RC_PATHNOTFOUND, "", false},
        {"\\\\server\\share\\x", RC_PATHNOTFOUND, "", false},      // UNC
        {"//server/share", RC_PATHNOTFOUND, "", false},
        {"Q:\\x", RC_PATHNOTFOUND, "", false},                     // no such drive
        {std::string("D:\\SUB\\Zeta\0x", 13), RC_PATHNOTFOUND, "", false},
        {"", RC_FILENOTFOUND, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostPath got = host::ResolveHostPath(c.name);
        EXPECT_EQ(got.code, c.code);
        if (c.code != 0) continue;
        EXPECT_EQ(got.path, c.path.empty() ? real_ : real_ + "/" + c.path);
        EXPECT_EQ(got.exists, c.exists);
    }
}

TEST_F(HostNames, ResolveDosNameGivesTheFullNameAsText) {
    struct Case {
        std::string name;
        uint16_t code;
        std::string full;
    } cases[] = {
        {"D:\\SUB\\..\\x.", 0, "D:\\x."},          // final dot kept
        {"d:x", 0, "D:\\Data\\x"},                 // drive's current directory
        {"D:/a/./b/../c", 0, "D:\\a\\c"},
        {"D:\\..\\..", 0, "D:\\"},
        {"D:\\a\\\\b\\", 0, "D:\\a\\b"},
        {"D:\\sub\\ZETA", 0, "D:\\sub\\ZETA"},     // no lookup, no case change
        {"x.TXT", 0, "C:\\" + CwdOnC() + "\\x.TXT"},
        {"C:..\\y", 0, "C:\\" + CwdOnC().substr(0, CwdOnC().rfind('\\')) + "\\y"},
        {"\\\\srv\\share", RC_PATHNOTFOUND, ""},
        {"Q:x", RC_PATHNOTFOUND, ""},
        {std::string("D:a\0b", 5), RC_PATHNOTFOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::DosFullName got = host::ResolveDosName(c.name);
        EXPECT_EQ(got.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(got.name, c.full);
        }
    }
}

TEST_F(HostNames, AFullNameResolvesBackToTheSameHostFile) {
    for (std::string name : {"d:\\sub\\zeta.", "D:..\\TOP.TXT", "D:new.", "sub\\deep\\inner.TXT",
                             "D:\\SUB\\Zeta\\..\\...", "..\\x", "D:\\.\\sub\\..\\Data\\"}) {
        SCOPED_TRACE(name);
        host::DosFullName full = host::ResolveDosName(name);
        ASSERT_EQ(full.code, 0);
        host::HostPath direct = host::ResolveHostPath(name);
        host::HostPath back = host::ResolveHostPath(full.name);
        EXPECT_EQ(back.code, direct.code);
        EXPECT_EQ(back.path, direct.path);
        EXPECT_EQ(back.exists, direct.exists);
    }
}

// The components that come from the working directory are taken as the
// host spells them; only those the caller wrote are looked for without
// regard to case. Here "Work", the working directory's spelling, is gone and
// only "work" is there: a name below it is not found in "work".
TEST_F(HostNames, OnlyTheComponentsTheCallerWroteIgnoreCase) {
    ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
    WriteFile(Path("work/a.txt"), "a");
    host::ExactPath exact;
    exact.path = real_ + "/Work/A.TXT";
    exact.rootLength = real_.size();
    exact.relativeAt = real_.size() + 1;
    exact.fixed = 4;  // "Work" came from the working directory
    EXPECT_EQ(host::FindHostPath(exact, false).code, RC_PATHNOTFOUND);
    exact.fixed = 0;  // the caller wrote both components
    host::HostPath found = host::FindHostPath(exact, false);
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(found.path, Path("work/a.txt"));
    // The same through a name: a relative name from the working directory
    // folds only what was written after it.
    ASSERT_EQ(chdir(Path("work").c_str()), 0);
    EXPECT_EQ(host::ResolveHostPath("A.TXT").path, Path("work/a.txt"));
}

}  // namespace
}  // namespace kestravo
