// SPDX-License-Identifier: MIT
// Lookup scopes: within one operation the case-insensitive lookup of a name
// whose exact spelling is missing scans its directory once, and a kept
// outcome never outlives a create or an erase made through the host layer,
// nor the scope. The name index is off here, so that every lookup the scope
// does not answer reads the directory and shows in the count of scans.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host.h"
#include "host/posix/name_index.h"
#include "host/names.h"
#include "kestravo.h"
#include "support/host_operation.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::WriteFile;

class LookupScopeTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        host::name_index::SetEnabled(false);
    }
    void TearDown() override {
        host::name_index::SetEnabled(true);
        TempDirTest::TearDown();
    }
    // Scans made by resolving name `times` times.
    uint64_t ScansFor(const std::string& name, int times) {
        uint64_t before = host::DirectoryScans();
        for (int i = 0; i < times; ++i) (void)host::ResolveHostPath(name);
        return host::DirectoryScans() - before;
    }
};

TEST_F(LookupScopeTest, AMissingNameIsScannedOnceWithinAScopeAndEachTimeOutside) {
    WriteFile(Path("Other.txt"), "x");
    EXPECT_EQ(ScansFor("missing.txt", 3), 3u);
    {
        testing::HostOperation scope;
        EXPECT_EQ(ScansFor("missing.txt", 3), 1u);
        // A name spelled as on disk needs no scan at all.
        EXPECT_EQ(ScansFor("Other.txt", 2), 0u);
    }
    EXPECT_EQ(ScansFor("missing.txt", 2), 2u);
}

TEST_F(LookupScopeTest, AnInnerScopeEndingKeepsWhatTheOuterScopeKept) {
    testing::HostOperation outer;
    EXPECT_FALSE(host::ResolveHostPath("late.txt").exists);
    {
        testing::HostOperation inner;
    }
    // Made behind the host layer's back: the outer scope still answers
    // from what it kept, without a scan.
    WriteFile(Path("LATE.TXT"), "x");
    uint64_t before = host::DirectoryScans();
    EXPECT_FALSE(host::ResolveHostPath("late.txt").exists);
    EXPECT_EQ(host::DirectoryScans(), before);
}

TEST_F(LookupScopeTest, AFileMadeBehindTheHostsBackIsFoundOnceTheScopeEnds) {
    {
        testing::HostOperation scope;
        EXPECT_FALSE(host::ResolveHostPath("late.txt").exists);
        WriteFile(Path("LATE.TXT"), "x");
    }
    host::HostPath found = host::ResolveHostPath("late.txt");
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.path, Path("LATE.TXT"));
}

// Every host entry that adds or removes a directory entry forgets what the
// scope kept, so the next lookup sees the change.
TEST_F(LookupScopeTest, ACreateOrAnEraseThroughTheHostIsSeenAtOnce) {
    struct Case {
        const char* what;
        bool existsBefore;
        uint16_t (*change)();
    };
    const Case cases[] = {
        {"CreateNew", false,
         [] {
             uint16_t handle = 0;
             uint16_t code = host::Table().CreateNew("NOTE.TXT", &handle);
             if (code == 0) host::Table().Close(handle);
             return code;
         }},
        {"CreateTruncate", false,
         [] {
             uint16_t handle = 0;
             uint16_t code = host::Table().CreateTruncate("NOTE.TXT", &handle);
             if (code == 0) host::Table().Close(handle);
             return code;
         }},
        {"Delete", true, [] { return host::Table().Delete("NOTE.TXT"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(Path("NOTE.TXT").c_str());
        if (c.existsBefore) WriteFile(Path("NOTE.TXT"), "x");
        testing::HostOperation scope;
        ASSERT_EQ(host::ResolveHostPath("note.txt").exists, c.existsBefore);
        ASSERT_EQ(c.change(), 0);
        EXPECT_EQ(host::ResolveHostPath("note.txt").exists, !c.existsBefore);
    }
}

// Each exported operation is one scope: the scans that one call makes.
TEST_F(LookupScopeTest, ExportedOperationsScanADirectoryOncePerName) {
    WriteFile(Path("Source.txt"), "some bytes");
    WriteFile(Path("Mixed.TXT"), "other bytes");
    struct Case {
        const char* what;
        uint64_t scans;
        uint8_t (*run)();
    };
    const Case cases[] = {
        // The missing name: one scan, and the probe answers 2.
        {"FILEEXIST of a missing name", 1, [] { return FILEEXIST(CStr("QWERTYUI").get()); }},
        // A new destination: the sameness test, the probe and the create all
        // look the missing name up; the source is spelled as on disk.
        {"COPYFILE to a new name", 1,
         [] { return COPYFILE(CStr("Source.txt").get(), CStr("copy.txt").get()); }},
        // A name in another case: the probe, the attribute reads and writes
        // and the open all look it up.
        {"GETFILEINFO in another case", 1,
         [] {
             FILEINFO info{};
             CStr name("mixed.txt");
             std::memcpy(info.Name, name.get(), 1 + name.get()[0]);
             return GETFILEINFO(&info);
         }},
    };
    const uint8_t expected[] = {RC_FILENOTFOUND, RC_OK, RC_OK};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        uint64_t before = host::DirectoryScans();
        EXPECT_EQ(cases[i].run(), expected[i]);
        EXPECT_EQ(host::DirectoryScans() - before, cases[i].scans);
    }
    EXPECT_EQ(testing::ReadFile(Path("copy.txt")), "some bytes");
}

}  // namespace
}  // namespace kestravo
