// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/library_state.h"
#include "host/host.h"
#include "kestravo.h"
#include "names/free_name.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::TempDirTest;
using testing::WriteFile;

// Shared by the fixture and the clock stub: At stores a time here, and FixedTime, which takes no
// argument, hands it to whoever calls the host table's LocalTime.
host::TimeOfDay fixedTime;
host::TimeOfDay FixedTime() { return fixedTime; }

class FreeName : public TempDirTest {
protected:
    // Freezes the clock, so that a seed taken from it, and every name drawn from that seed, can be
    // known in advance.
    void At(uint8_t h, uint8_t m, uint8_t s, uint8_t hs) {
        fixedTime = {h, m, s, hs};
        host::Table().LocalTime = FixedTime;
    }
    // RandomBelow(26) gives 0 to 25, so the letters run from 'A' to 'Z'. Each draw moves the
    // generator on: a second call continues the sequence rather than repeating it.
    static std::string Draw8() {
        std::string name;
        for (int i = 0; i < 8; ++i) name += static_cast<char>('A' + RandomBelow(26));
        return name;
    }
};

TEST_F(FreeName, TheGeneratorGivesTheKnownCandidatesForATimeOfDay) {
    struct Case {
        host::TimeOfDay time;
        uint32_t seed;
        std::vector<std::string> candidates;
    } cases[] = {
        {{0, 0, 0, 0}, 0, {"AAWFHRIE", "JLCMBVBH", "XJUISVSH"}},
        {{12, 34, 56, 78}, 0x384E0C22, {"URONQMPR", "ZICLSAIE", "PESQSMXW"}},
        {{23, 59, 59, 99}, 0x3B63173B, {"VIMYYEPM", "UOAHJLWP", "BANOTEUM"}},
    };
    for (const Case& c : cases) {
        At(c.time.hour, c.time.minute, c.time.second, c.time.hundredths);
        SeedFromClock();
        EXPECT_EQ(State().GeneratorSeed, c.seed);
        // The candidates must be drawn in order from the one seeding above; seeding again between
        // them would give the first name each time.
        for (const std::string& expected : c.candidates) EXPECT_EQ(Draw8(), expected);
    }
}

// The clock stands still, so each call walks the same candidates from the start, those listed for
// 12:34:56.78 in the test above, and stops at the first one not taken.
TEST_F(FreeName, NamesThatTheProbeDoesNotAnswerWithNotFoundAreSkipped) {
    At(12, 34, 56, 78);
    uint8_t result[256];
    GETFREEFILE(result);
    EXPECT_EQ(testing::ToString(result), "URONQMPR");

    // Present in another letter case: the lookup is case-insensitive.
    WriteFile(Path("uronqmpr"), "");
    GETFREEFILE(result);
    EXPECT_EQ(testing::ToString(result), "ZICLSAIE");

    // Present as a read-only file: the probe answers 5, not 2.
    WriteFile(Path("ZICLSAIE"), "");
    ASSERT_TRUE(testing::MakeReadOnly(Path("ZICLSAIE")));
    GETFREEFILE(result);
    EXPECT_EQ(testing::ToString(result), "PESQSMXW");

    // No file was created or reserved by any of this: the directory holds
    // the two files made here and nothing else (a listing, since on a
    // case-insensitive file system "URONQMPR" names the file "uronqmpr").
    EXPECT_EQ(testing::Listing(dir()), (std::vector<std::string>{"ZICLSAIE", "uronqmpr"}));
}

// Nothing is created between the calls, so the first candidate is still free; a caller that needs
// two names must create the first file before asking again.
TEST_F(FreeName, TwoCallsInTheSameHundredthGiveTheSameName) {
    At(0, 0, 0, 0);
    uint8_t first[256], second[256];
    GETFREEFILE(first);
    GETFREEFILE(second);
    EXPECT_EQ(testing::ToString(first), "AAWFHRIE");
    EXPECT_EQ(testing::ToString(first), testing::ToString(second));
}

TEST_F(FreeName, RealClockNamesAreEightCapitalLetters) {
    for (int i = 0; i < 20; ++i) {
        uint8_t result[256];
        GETFREEFILE(result);
        std::string name = testing::ToString(result);
        ASSERT_EQ(name.size(), 8u);
        for (char c : name) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
    }
}

TEST_F(FreeName, TheSearchEndsWithTheEmptyNameWhenTheDirectoryIsGone) {
    std::string gone = Path("gone");
    ASSERT_TRUE(testing::MakeDirectory(gone));
    // The probes use relative names, so the working directory itself has to be the one that
    // vanishes.
    ASSERT_TRUE(testing::ChangeDirectory(gone));
    const bool removed = testing::RemoveEmptyDirectory(gone);
    if (!removed && testing::kWindowsHost) {
        GTEST_SKIP() << "this Windows does not remove a directory that is a process's working directory";
    }
    ASSERT_TRUE(removed);
    uint8_t result[256];
    // A nonzero length byte, so that the zero expected below can only come from the call.
    result[0] = 99;
    GETFREEFILE(result);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(FreeName, RandomBelowStaysInRange) {
    State().GeneratorSeed = 0xDEADBEEF;
    // The edges matter: for 1 the only allowed result is 0, and 65535 is the largest bound a
    // uint16_t holds.
    for (uint16_t n : {1, 2, 26, 1000, 65535}) {
        for (int i = 0; i < 1000; ++i) EXPECT_LT(RandomBelow(n), n);
    }
}

}  // namespace
}  // namespace kestravo
