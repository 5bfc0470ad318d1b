// SPDX-License-Identifier: MIT
// The main job wherever it runs, for where_names_run_test.cpp (every host)
// and where_names_run_posix_test.cpp (host names that only POSIX allows):
// the whole job in the working directory, read back through the name
// COMPAREFILE handed back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kestravo.h"
#include "support/fault_support.h"
#include "support/host_test.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// The whole read-back through the handed-back name: the flags and every record.
struct ReadBack {
    uint8_t open = 0xFF;
    uint16_t flags = 0;
    int32_t count = -1;
    std::vector<std::vector<uint8_t>> records;
};
inline ReadBack ReadBackOf(const std::string& name) {
    ReadBack back;
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    back.open = OPENCOMPAREFILE(&info);
    if (back.open != RC_OK) return back;
    CHECKCOMPAREATTR(&info, &back.flags);
    back.count = GETCOMPAREERRNUM(&info);
    for (int32_t i = 0; i < back.count; ++i) {
        std::vector<uint8_t> rec(6);
        if (GETCOMPAREERRREC(&info, i, rec.data()) != RC_OK) break;
        back.records.push_back(rec);
    }
    CLOSECOMPAREFILE(&info);
    return back;
}

inline std::vector<uint8_t> Record(uint32_t position, char byte1, char byte2) {
    return {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
            static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24),
            static_cast<uint8_t>(byte1), static_cast<uint8_t>(byte2)};
}

// The result file's own name: the last eight letters of the handed-back
// name, without its final dot.
inline std::string FreeNameIn(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name.size() >= 8 ? name.substr(name.size() - 8) : "";
}

class WhereNamesRun : public TempDirTest {
protected:
    // Makes and enters a working directory below the test's directory whose
    // absolute host path has at least length characters.
    std::string EnterDirectoryOfLength(size_t length) {
        std::string path = dir() + "/" + std::to_string(length);
        EXPECT_TRUE(MakeDirectory(path)) << path;
        for (int i = 0; path.size() < length; ++i) {
            size_t room = length - path.size();
            std::string component(room > 41 ? 40 : (room > 1 ? room - 1 : 1), static_cast<char>('a' + i % 26));
            path += "/" + component;
            EXPECT_TRUE(MakeDirectory(path)) << path;
        }
        EXPECT_TRUE(ChangeDirectory(path)) << path;
        return path;
    }

    // The whole main job in the working directory with relative names, and
    // with full names where they fit 255 characters. here is the working
    // directory's host path; fullNamesReach tells whether its DOS text names
    // it (it cannot when a host name in it holds a backslash).
    void RunTheMainJob(const std::string& here, bool fullNamesReach = true) {
        WriteFile(here + "/a.txt", "abc");
        WriteFile(here + "/b.txt", "abd");
        // b.txt from an older day, so that the time stamps differ.
        ASSERT_TRUE(SetModificationTime(here + "/b.txt", 1600000000));
        const auto outside = Snapshot(dir());

        EXPECT_EQ(FILEEXIST(CStr("a.txt").get()), RC_OK);
        EXPECT_EQ(FILEEXIST(CStr("A.TXT").get()), RC_OK);
        EXPECT_EQ(FILEEXIST(CStr("nothing.txt").get()), RC_FILENOTFOUND);

        FILEINFO info;
        std::memset(&info, 0, sizeof info);
        StoreShortStr(info.Name, kShortStrCapacity, "a.txt");
        EXPECT_EQ(GETFILEINFO(&info), RC_OK);
        const int32_t size = info.Size;  // a packed field: read it out first
        EXPECT_EQ(size, 3);
        info.Attr = ATTR_ARCHIVE | ATTR_READONLY;
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_TRUE(IsReadOnly(here + "/a.txt"));
        info.Attr = ATTR_ARCHIVE;
        EXPECT_EQ(SETFILEINFO(&info), RC_OK);
        EXPECT_FALSE(IsReadOnly(here + "/a.txt"));

        EXPECT_EQ(Copy("a.txt", "c.txt"), RC_OK);
        EXPECT_EQ(ReadFile(here + "/c.txt"), "abc");
        EXPECT_EQ(Rename("c.txt", "d.txt"), RC_OK);
        EXPECT_FALSE(Exists(here + "/c.txt"));
        EXPECT_EQ(ReadFile(here + "/d.txt"), "abc");

        CompareOutcome outcome = Compare("a.txt", "b.txt");
        ASSERT_EQ(outcome.code, RC_OK);
        const std::string freeName = FreeNameIn(outcome.name);
        const std::string full = DosDir() + "\\" + freeName + ".";
        // The full path when it fits and reaches the file, else the name in
        // the working directory.
        EXPECT_EQ(outcome.name, full.size() <= 255 && fullNamesReach ? full : freeName + ".");
        ReadBack back = ReadBackOf(outcome.name);
        EXPECT_EQ(back.open, RC_OK);
        EXPECT_EQ(back.flags, CMPATTR_SIZE | CMPATTR_ATTR);
        EXPECT_EQ(back.count, 1);
        EXPECT_EQ(back.records, (std::vector<std::vector<uint8_t>>{Record(3, 'c', 'd')}));

        // Nothing else was made, here or anywhere else.
        EXPECT_EQ(Listing(here), (std::vector<std::string>{freeName, "a.txt", "b.txt", "d.txt"}));
        EXPECT_EQ(ReadFile(here + "/a.txt"), "abc");
        EXPECT_EQ(ReadFile(here + "/b.txt"), "abd");
        std::set<std::string> changedOutside;
        for (const std::string& name : Changed(outside, Snapshot(dir()), {})) {
            if (("/" + name).find(here.substr(dir().size())) != 0) changedOutside.insert(name);
        }
        EXPECT_EQ(changedOutside, std::set<std::string>{});

        // Full names, where the working directory leaves room for them.
        const std::string fullA = DosDir() + "\\a.txt";
        if (fullA.size() + 2 <= 255 && !fullNamesReach) {
            // The DOS text leads elsewhere, to a directory that is not there.
            EXPECT_EQ(FILEEXIST(CStr(fullA).get()), RC_PATHNOTFOUND);
            EXPECT_EQ(Compare(fullA, "a.txt").code, RC_PATHNOTFOUND);
        } else if (fullA.size() + 2 <= 255) {
            EXPECT_EQ(FILEEXIST(CStr(fullA).get()), RC_OK);
            EXPECT_EQ(Copy(fullA, DosDir() + "\\e.txt"), RC_OK);
            EXPECT_EQ(ReadFile(here + "/e.txt"), "abc");
            EXPECT_EQ(Copy(fullA, "a.txt"), RC_SAMEFILE);
            EXPECT_EQ(Compare(fullA, "A.TXT").code, RC_SAMECOMPARE);
        }
    }
};

}  // namespace kestravo::testing
