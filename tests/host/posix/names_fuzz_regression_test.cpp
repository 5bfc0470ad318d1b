// SPDX-License-Identifier: MIT
// Cases found by fuzzing the name resolution (fuzz/fuzz_host_names.cpp).
//
// The operations resolve a caller's name into its full DOS form and do all
// file work through that form, so a name and its full form must designate
// the same host file. They did not when the name ended in "\." or went on
// with ".." after a component with a final dot: the dot rule was applied to
// the last component of the text ("." or ".."), not to the last component of
// the resolved path, and the full form then named a different file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host/common/drives.h"
#include "host/names.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

class HostNamesFuzzRegression : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        root_ = dir();
        ASSERT_EQ(mkdir(Path("Inner").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("Inner/x.").c_str(), 0755), 0);
        host::SetDrive('D', host::Drive{root_, std::string("Inner")});
        host::SetCurrentDrive('D');
    }
    std::string root_;
};

TEST_F(HostNamesFuzzRegression, ANameAndItsFullFormDesignateOneFile) {
    struct Case {
        std::string name;
        std::string path;  // below the drive's root
    } cases[] = {
        {"D:inner/./..//x.../.", "Inner/x.."},  // the fuzzer's input
        {"x.\\.", "Inner/x"},
        {"a.\\b\\..", "Inner/a"},
        {"a.\\...", "Inner"},  // "..." is "..": the parent of "a."
        {"D:\\...", ""},          // and at the root it stays there
        {"x..", "Inner/x."},
        {"x.\\y.", "Inner/x./y"},  // a dot inside the path stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostPath direct = host::ResolveHostPath(c.name);
        ASSERT_EQ(direct.code, 0);
        EXPECT_EQ(direct.path, c.path.empty() ? root_ : root_ + "/" + c.path);
        host::DosFullName full = host::ResolveDosName(c.name);
        ASSERT_EQ(full.code, 0);
        host::HostPath again = host::ResolveHostPath(full.name);
        ASSERT_EQ(again.code, 0) << full.name;
        EXPECT_EQ(again.path, direct.path) << "full form " << full.name;
    }
}

}  // namespace
}  // namespace kestravo
