// SPDX-License-Identifier: MIT
// The fixture of the COMPAREFILE suites (compare_file_test.cpp on every
// host, compare_file_posix_test.cpp for pseudo-files and a removed working
// directory): a fixed clock, and the result file a comparison named.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compare/compare_support.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

class CompareFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::FixClock({0, 0, 0, 0});
    }
    // The contents of the result file that a successful comparison named.
    std::string ResultOf(const testing::Outcome& outcome) const {
        std::string name = testing::FreeNameOf(outcome.resultName);
        EXPECT_EQ(name.size(), 8u) << outcome.resultName;
        return ReadFile(Path(name));
    }
};


}  // namespace kestravo::testing
