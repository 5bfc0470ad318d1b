// SPDX-License-Identifier: MIT
// Operands that are not regular files on every host (a folder, and the
// host's devices: /dev/null and /dev/zero on POSIX, NUL, CON, COM1 and the
// other device names on Windows, with an extension, in any case and inside
// a folder) × every operation that takes a file name: the documented code
// at once (the probe's 5, or the fatal error 5 at the open or create that
// refuses them), and nothing changed or created. The operands that only
// POSIX has are in special_operands_posix_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare_support.h"
#include "compare/special_operands.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

class HostSpecialOperands : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::MakeFile(Path("plain.txt"), "an ordinary file");
        ASSERT_TRUE(testing::MakeDirectory(Path("folder")));
    }
};

// The system's own devices are never handed to the operations that would
// write on POSIX; the Windows device names are refused by name, before
// anything is opened, so every operation gets them.
TEST_F(HostSpecialOperands, EveryOperationRefusesThemAtOnceAndChangesNothing) {
    std::vector<std::pair<std::string, bool>> operands = {{"folder", true}};
    if (testing::kWindowsHost) {
        for (const char* device : {"NUL", "nul", "NUL.txt", "folder\\NUL", "CON", "COM1", "LPT1", "AUX", "PRN"}) {
            operands.push_back({device, true});
        }
    } else {
        operands.push_back({"/dev/zero", false});
        operands.push_back({"/dev/null", false});
    }
    const uint32_t devNull = testing::kWindowsHost ? 0 : testing::StatOf("/dev/null").st_mode;
    const int rows = testing::ExpectEveryOperationRefuses(operands, dir());
    std::printf("[  TABLE   ] %d rows of operand × operation\n", rows);
    if (!testing::kWindowsHost) {
        EXPECT_EQ(testing::StatOf("/dev/null").st_mode, devNull);
    }
}

}  // namespace
}  // namespace kestravo
