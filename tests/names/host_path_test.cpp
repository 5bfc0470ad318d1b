// SPDX-License-Identifier: MIT
// kestravo_host_path and kestravo_dos_name on every host, in the test's
// working directory on the drive it lies on: a DOS name gives the host file
// that every operation reaches, and a host path a DOS name that reaches it;
// the text goes into the caller's buffer whole or not at all. (Mapped and
// nested drives, links and deep working directories on the POSIX drive
// table: host_path_posix_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kestravo.h"
#include "kestravo_ext.h"
#include "names/host_path.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Answer;
using testing::DosNameOf;
using testing::HostPathOf;
using testing::WriteFile;

class HostPathsHere : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
        WriteFile(Path("f.txt"), "here");
        WriteFile(Path("sub/g.txt"), "below");
    }
    // A path as the host spells it: '\\' between the names on Windows.
    static std::string Native(std::string path) {
        if (testing::kWindowsHost) {
            for (char& ch : path) ch = ch == '/' ? '\\' : ch;
        }
        return path;
    }
};

TEST_F(HostPathsHere, ADosNameGivesTheHostFileEveryOperationReaches) {
    testing::ExpectHostPaths({
        {"f.txt", RC_OK, Path("f.txt")},
        {"sub\\g.txt", RC_OK, Native(Path("sub/g.txt"))},
        {"sub\\..\\f.txt", RC_OK, Path("f.txt")},
        {"NEW.TXT", RC_OK, Path("NEW.TXT")},  // missing: the spelling given
        {"", RC_FILENOTFOUND, ""},
        {"nodir\\x.txt", RC_PATHNOTFOUND, ""},
        {"f.txt\\x", RC_PATHNOTFOUND, ""},
        {"\\\\server\\share\\x.txt", RC_PATHNOTFOUND, ""},
        {"q:\\x.txt", RC_PATHNOTFOUND, ""},
    });
    // The full name, with the drive letter in either case, where it fits.
    const std::string full = DosDir() + "\\f.txt";
    if (full.size() <= 255) {
        EXPECT_EQ(HostPathOf(full).text, Path("f.txt"));
        EXPECT_EQ(HostPathOf("c" + full.substr(1)).text, Path("f.txt"));
    }
    EXPECT_EQ(kestravo_host_path(nullptr, nullptr, 0, nullptr), RC_INVALIDPARAM);
}

TEST_F(HostPathsHere, AHostPathGivesANameThatReachesThatFile) {
    for (const std::string& hostPath : {Path("f.txt"), Path("sub/g.txt"), Path("missing.txt")}) {
        SCOPED_TRACE(hostPath);
        const Answer name = DosNameOf(hostPath);
        ASSERT_EQ(name.code, RC_OK);
        // The full name while it fits 255 characters.
        const std::string full = DosDir() + hostPath.substr(dir().size());
        if (full.size() <= 255) {
            std::string expected = full;
            for (char& ch : expected) ch = ch == '/' ? '\\' : ch;
            EXPECT_EQ(name.text, expected);
        }
        const Answer back = HostPathOf(name.text);
        ASSERT_EQ(back.code, RC_OK) << name.text;
        EXPECT_EQ(back.text, Native(hostPath)) << name.text;
        EXPECT_EQ(FILEEXIST(testing::CStr(name.text).get()), testing::Exists(hostPath) ? RC_OK : RC_FILENOTFOUND);
    }
    EXPECT_EQ(DosNameOf("").code, RC_FILENOTFOUND);
    EXPECT_EQ(kestravo_dos_name(nullptr, nullptr, 0, nullptr), RC_INVALIDPARAM);
}

TEST_F(HostPathsHere, TheTextGoesInWholeOrNotAtAll) {
    const std::string expected = Path("f.txt");
    size_t length = 0;
    EXPECT_EQ(kestravo_host_path("f.txt", nullptr, 0, &length), RC_BUFFERTOOSMALL);
    EXPECT_EQ(length, expected.size());
    std::string buffer(expected.size(), 'x');
    EXPECT_EQ(kestravo_host_path("f.txt", buffer.data(), buffer.size(), &length), RC_BUFFERTOOSMALL);
    EXPECT_EQ(buffer, std::string(expected.size(), 'x'));  // nothing stored
    buffer.assign(expected.size() + 1, 'x');
    EXPECT_EQ(kestravo_host_path("f.txt", buffer.data(), buffer.size(), nullptr), RC_OK);
    EXPECT_EQ(std::string(buffer.c_str()), expected);

    const Answer whole = DosNameOf(expected);
    ASSERT_EQ(whole.code, RC_OK);
    std::string name(whole.text.size(), 'u');
    EXPECT_EQ(kestravo_dos_name(expected.c_str(), name.data(), name.size(), &length), RC_BUFFERTOOSMALL);
    EXPECT_EQ(length, whole.text.size());
    EXPECT_EQ(name, std::string(whole.text.size(), 'u'));
    name.assign(whole.text.size() + 1, 'u');
    EXPECT_EQ(kestravo_dos_name(expected.c_str(), name.data(), name.size(), &length), RC_OK);
    EXPECT_EQ(std::string(name.c_str()), whole.text);
}

}  // namespace
}  // namespace kestravo
