// SPDX-License-Identifier: MIT
// The fixture of the COMPAREFILE-under-faults suites (compare_fault_test.cpp
// on every host, compare_fault_posix_test.cpp for a full disk and a file
// size limit): a fixed clock, a bystander, two files that differ in every
// byte, the first one read-only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compare/compare_support.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// The first free name at the fixed clock of 00:00:00.00.
inline constexpr char kResult[] = "AAWFHRIE";

class CompareFault : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::FixClock({0, 0, 0, 0});
        MakeFile(Path("other.txt"), "a bystander");
    }
    // Two files that differ in every byte: 6 bytes of result per byte.
    void MakeOpposites(size_t size) {
        one_ = RandomBytes(size, 3);
        two_ = one_;
        for (char& c : two_) c = static_cast<char>(~c);
        MakeFile(Path("one"), one_);
        MakeFile(Path("two"), two_);
        ASSERT_TRUE(MakeReadOnly(Path("one")));
    }
    void ExpectComparedFilesWhole() {
        EXPECT_TRUE(ReadFile(Path("one")) == one_);
        EXPECT_TRUE(ReadFile(Path("two")) == two_);
    }
    std::string one_, two_;
};

}  // namespace kestravo::testing
