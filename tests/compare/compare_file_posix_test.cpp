// SPDX-License-Identifier: MIT
// COMPAREFILE on what only POSIX has: pseudo-files of size 0 under /proc, and
// a working directory removed while the process stands in it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compare/compare_file_fixture.h"
#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CompareFileTest;
using testing::Diff;
using testing::Listing;
using testing::MakeFile;
using testing::ReadFile;
using testing::RecordsOf;
using testing::RunCompare;
using testing::StatOf;

// A pseudo-file reports size 0 whatever it holds; its content is compared as
// a copy of it would hold it. The table pairs stable pseudo-files with
// regular files made from their content and with each other, either way
// round: the size flag tells whether the contents have one length, and the
// records are those of the bytes within the shorter one.
TEST_F(CompareFileTest, APseudoFileIsComparedByItsContent) {
    const std::string version = ReadFile("/proc/version");
    const std::string filesystems = ReadFile("/proc/filesystems");
    if (version.empty() || filesystems.empty() || StatOf("/proc/version").st_size != 0)
        GTEST_SKIP() << "no /proc pseudo-files of size 0 here";
    std::string changed = version;
    changed[2] = static_cast<char>(changed[2] ^ 0x20);
    MakeFile(Path("copy"), version);
    MakeFile(Path("changed"), changed);
    MakeFile(Path("longer"), version + "more");
    MakeFile(Path("empty"), "");
    // The records of a within the length of the shorter of a and b.
    auto differences = [](const std::string& a, const std::string& b) {
        std::vector<Diff> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) out.push_back({static_cast<uint32_t>(i + 1), static_cast<uint8_t>(a[i]), static_cast<uint8_t>(b[i])});
        }
        return out;
    };
    struct Case {
        std::string first, second;
        std::string content1, content2;
    } cases[] = {
        {"/proc/version", "copy", version, version},
        {"copy", "/proc/version", version, version},
        {"/proc/version", "changed", version, changed},
        {"changed", "/proc/version", changed, version},
        {"/proc/version", "longer", version, version + "more"},
        {"longer", "/proc/version", version + "more", version},
        {"/proc/version", "/proc/filesystems", version, filesystems},
        {"/proc/filesystems", "/proc/version", filesystems, version},
        {"/proc/version", "empty", version, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        testing::Outcome outcome = RunCompare(c.first, c.second);
        ASSERT_EQ(outcome.code, RC_OK);
        std::string result = ResultOf(outcome);
        ASSERT_GE(result.size(), 19u);
        EXPECT_EQ(result[12], c.content1.size() == c.content2.size() ? 0 : 1);
        EXPECT_TRUE(RecordsOf(result) == differences(c.content1, c.content2));
        EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
    }
    // Two pseudo-files whose contents change as they are read: never "the
    // same" (their first bytes differ), and the result file is complete.
    testing::Outcome outcome = RunCompare("/proc/self/status", "/proc/self/stat");
    ASSERT_EQ(outcome.code, RC_OK);
    std::string result = ResultOf(outcome);
    ASSERT_GE(result.size(), 25u);
    EXPECT_FALSE(RecordsOf(result).empty());
    EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
}

TEST_F(CompareFileTest, AGoneCurrentDirectoryEndsTheCallerAtTheCreate) {
    ASSERT_EQ(mkdir(Path("data").c_str(), 0755), 0);
    MakeFile(Path("data/one"), "abc");
    MakeFile(Path("data/two"), "abd");
    ASSERT_EQ(chmod(Path("data/one").c_str(), 0444), 0);
    std::string first = ShortDosDir() + "\\data\\one";
    std::string second = ShortDosDir() + "\\data\\two";
    ASSERT_EQ(mkdir(Path("gone").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (chdir(Path("gone").c_str()) != 0 || rmdir(Path("gone").c_str()) != 0) _exit(99);
            RunCompare(first, second);
        },
        // The file system's own reason for the failed create, whichever it is.
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 99; },
        "^Runtime error [0-9]{3} at 0001:0400\\.\n$");
    EXPECT_EQ(Listing(Path("data")), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(StatOf(Path("data/one")).st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace kestravo
