// SPDX-License-Identifier: MIT
// The main job in a working directory whose host name holds what only POSIX
// allows in a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kestravo.h"
#include "names/where_names_run.h"
#include "support/operations.h"

namespace kestravo {
namespace {

using testing::Compare;
using testing::CompareOutcome;
using testing::WhereNamesRun;

// A backslash, a colon, a space and a byte that is not UTF-8 in the host
// names of the working directory: relative names still reach their files,
// and the handed-back name, whose full DOS text would name another place,
// is the one relative to the working directory.
TEST_F(WhereNamesRun, TheMainJobWorksInADirectoryWhoseHostNameHoldsABackslash) {
    const std::string here = dir() + "/odd\\name: \xff";
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    ASSERT_EQ(chdir(here.c_str()), 0);
    RunTheMainJob(here, false);
    CompareOutcome outcome = Compare("a.txt", "b.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(outcome.name.find('\\'), std::string::npos) << outcome.name;
}

}  // namespace
}  // namespace kestravo
