// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "fileinfo/file_info.h"
#include "frame/library_state.h"
#include "kestravo.h"
#include "support/host_test.h"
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
    ASSERT_TRUE(testing::MakeReadOnly(Path("ro.txt")));
    ASSERT_TRUE(testing::MakeDirectory(Path("dir")));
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
    EXPECT_TRUE(testing::RemoveFile(Path("there.txt")));
}

// A file that is there at every instant while another thread renames it
// between two spellings that differ in case (rename replaces the name in
// one step) is found by every probe, every GETFILEINFO and every copy of
// it, however the renames fall between the steps of their lookups.
TEST_F(FileExistTest, AFileRenamedBetweenTwoSpellingsIsFoundEveryTime) {
    WriteFile(Path("FLIP_B.TXT"), "flipping");
    for (int i = 0; i < 50; ++i) WriteFile(Path("other" + std::to_string(i)), "x");
    std::atomic<bool> stop{false};
    std::atomic<int> renames{0};
    std::thread renamer([&] {
        const std::string upper = Path("FLIP_B.TXT");
        const std::string lower = Path("flip_b.txt");
        // A rename every few tens of microseconds: far faster than any
        // program renames a file, and slower than one lookup.
        while (!stop.load(std::memory_order_relaxed)) {
            if (std::rename(upper.c_str(), lower.c_str()) == 0) renames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (std::rename(lower.c_str(), upper.c_str()) == 0) renames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    const struct {
        const char* what;
        std::function<uint8_t()> call;
    } cases[] = {
        {"FILEEXIST", [] { return FILEEXIST(CStr("FLIP_B.TXT").get()); }},
        {"FILEEXIST in lower case", [] { return FILEEXIST(CStr("flip_b.txt").get()); }},
        {"GETFILEINFO",
         [] {
             FILEINFO info{};
             StoreShortStr(info.Name, kShortStrCapacity, "Flip_B.txt");
             const uint8_t code = GETFILEINFO(&info);
             return code == RC_OK && info.Size != 8 ? uint8_t{0xFF} : code;
         }},
        {"COPYFILE", [] { return COPYFILE(CStr("FLIP_B.TXT").get(), CStr("copy.txt").get()); }},
    };
    for (const auto& c : cases) {
        int missed = 0;
        for (int i = 0; i < 400; ++i) {
            const uint8_t code = c.call();
            if (code != RC_OK) {
                ++missed;
                ADD_FAILURE() << c.what << " round " << i << ": " << int{code};
                if (missed > 5) break;
            }
        }
        EXPECT_EQ(missed, 0) << c.what;
    }
    stop = true;
    renamer.join();
    EXPECT_GT(renames.load(), 100) << "the renames did not overlap the calls";
}

}  // namespace
}  // namespace kestravo
