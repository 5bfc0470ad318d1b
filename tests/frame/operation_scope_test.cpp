// SPDX-License-Identifier: MIT
// The host sees each outermost exported operation as one scope with a number
// of its own: the operations it calls run in the same scope (what the host
// keeps for an operation, the working directory, holds across them), the
// next call is another one, and outside every call there is none.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/operation_scope.h"
#include "kestravo.h"
#include "support/host_operation.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::WriteFile;

std::vector<uint64_t> g_seen;

// Entries that COPYFILE reaches itself and through the operations it calls.
// The first attribute read also calls an exported operation from inside the
// host, which runs as part of the operation it was called in.
bool g_callInside = false;
uint16_t RecordingGetAttributes(const char* name, uint16_t* attr) {
    g_seen.push_back(host::CurrentOperation());
    if (g_callInside) {
        g_callInside = false;
        EXPECT_EQ(FILEEXIST(CStr("a.txt").get()), RC_OK);
    }
    return host::DefaultTable().GetAttributes(name, attr);
}
uint16_t RecordingOpenExisting(const char* name, uint16_t* handle) {
    g_seen.push_back(host::CurrentOperation());
    return host::DefaultTable().OpenExisting(name, handle);
}
uint16_t RecordingSetAttributes(const char* name, uint16_t attr) {
    g_seen.push_back(host::CurrentOperation());
    return host::DefaultTable().SetAttributes(name, attr);
}
uint16_t RecordingIdentify(const char* name, host::FileId* id) {
    g_seen.push_back(host::CurrentOperation());
    return host::DefaultTable().Identify(name, id);
}
uint16_t RecordingCreateTruncate(const char* name, uint16_t* handle) {
    g_seen.push_back(host::CurrentOperation());
    return host::DefaultTable().CreateTruncate(name, handle);
}

class OperationScopeTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile(Path("a.txt"), "contents");
        g_seen.clear();
        host::Table().GetAttributes = RecordingGetAttributes;
        host::Table().OpenExisting = RecordingOpenExisting;
        host::Table().SetAttributes = RecordingSetAttributes;
        host::Table().Identify = RecordingIdentify;
        host::Table().CreateTruncate = RecordingCreateTruncate;
    }
};

TEST_F(OperationScopeTest, EachOutermostOperationIsOneScopeOfItsOwn) {
    EXPECT_EQ(host::CurrentOperation(), 0u);
    // COPYFILE, the FILEEXIST, GETFILEINFO and SETFILEINFO it calls, and the
    // FILEEXIST called from inside the host: all of it in one scope.
    g_callInside = true;
    ASSERT_EQ(COPYFILE(CStr("a.txt").get(), CStr("b.txt").get()), RC_OK);
    EXPECT_FALSE(g_callInside);
    const std::vector<uint64_t> copy = g_seen;
    ASSERT_GE(copy.size(), 3u);
    EXPECT_NE(copy.front(), 0u);
    EXPECT_EQ(std::set<uint64_t>(copy.begin(), copy.end()).size(), 1u);
    EXPECT_EQ(host::CurrentOperation(), 0u);

    g_seen.clear();
    ASSERT_EQ(COPYFILE(CStr("a.txt").get(), CStr("c.txt").get()), RC_OK);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_NE(g_seen.front(), 0u);
    EXPECT_NE(g_seen.front(), copy.front());
}

TEST_F(OperationScopeTest, AnInnerScopeGivesTheOuterOneBackWhenItEnds) {
    testing::HostOperation outer;
    const uint64_t number = host::CurrentOperation();
    EXPECT_NE(number, 0u);
    {
        testing::HostOperation inner;
        EXPECT_NE(host::CurrentOperation(), number);
    }
    EXPECT_EQ(host::CurrentOperation(), number);
}

}  // namespace
}  // namespace kestravo
