// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frame/library_state.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::WriteFile;

class FileExistTest : public TempDirTest {};

TEST_F(FileExistTest, AnswersWithTheCodeOfAReadWriteOpen) {
    WriteFile(Path("there.txt"), "x");
    WriteFile(Path("ro.txt"), "x");
    chmod(Path("ro.txt").c_str(), 0444);
    mkdir(Path("dir").c_str(), 0755);
    WriteFile(Path(std::string(100, 'a')), "x");
    WriteFile(Path(std::string(79, 'b')), "x");
    struct Case {
        std::string name;
        uint8_t code;
    } cases[] = {
        {"there.txt", RC_OK},
        {"THERE.TXT", RC_OK},
        {ShortPath("there.txt"), RC_OK},
        {"missing.txt", RC_FILENOTFOUND},
        {"nodir\\missing.txt", RC_PATHNOTFOUND},
        {"ro.txt", RC_ACCESSDENIED},
        {"dir", RC_ACCESSDENIED},
        {"q:\\x.txt", RC_PATHNOTFOUND},
        // The empty name, and one that starts with a NUL, name no file: the
        // caller's standard input, which the file layer binds to them, is
        // never probed.
        {"", RC_FILENOTFOUND},
        {std::string("\0there.txt", 10), RC_FILENOTFOUND},
        // A name longer than the block's OemName is probed whole, never
        // under its first 79 characters; a NUL inside names no file.
        {std::string(100, 'a'), RC_OK},
        {std::string(100, 'b'), RC_FILENOTFOUND},
        {std::string("there.txt\0junk", 14), RC_PATHNOTFOUND},
    };
    for (const Case& c : cases) {
        CStr name(c.name);
        CStr before(c.name);
        EXPECT_EQ(FILEEXIST(name.get()), c.code) << c.name;
        EXPECT_EQ(std::memcmp(name.get(), before.get(), 256), 0);
        EXPECT_EQ(State().PendingIoResult, 0);
    }
}

TEST_F(FileExistTest, LeavesNoFileOpen) {
    WriteFile(Path("there.txt"), "x");
    CStr name("there.txt");
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(FILEEXIST(name.get()), RC_OK);
    EXPECT_EQ(unlink(Path("there.txt").c_str()), 0);
}

}  // namespace
}  // namespace kestravo
