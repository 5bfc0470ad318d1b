// SPDX-License-Identifier: MIT
// A host entry may use what the entry just before it learnt about a file
// (its status, its attributes) instead of asking again; never when another
// host call came between, outside a lookup scope, or across the start of a
// scope. A change made to the file behind the host layer's back shows who
// asked the file system afresh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "host/host.h"
#include "host/names.h"
#include "kestravo.h"
#include "support/host_operation.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::TempDirTest;
using testing::WriteFile;

enum class Between { Nothing, AnotherHostCall, ScopeBoundary };

struct Case {
    const char* what;
    bool inScope;
    Between between;
    bool seesChange;
};

// Only the first case may answer from what it learnt before the change.
const Case kCases[] = {
    {"in a scope, the very next call", true, Between::Nothing, false},
    {"in a scope, after another host call", true, Between::AnotherHostCall, true},
    {"outside a scope", false, Between::Nothing, true},
    {"across the start of a new scope", false, Between::ScopeBoundary, true},
};

class RecentTest : public TempDirTest {
protected:
    void Intervene(Between between) {
        if (between == Between::AnotherHostCall) {
            host::FileId id{};
            ASSERT_EQ(host::Table().Identify("other.txt", &id), 0);
        } else if (between == Between::ScopeBoundary) {
            testing::HostOperation next;
        }
    }
};

TEST_F(RecentTest, AttributesAreAskedAfreshUnlessTheCallJustBeforeAsked) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("f.txt"), "x");
        WriteFile(Path("other.txt"), "y");
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
        {
            std::optional<testing::HostOperation> scope;
            if (c.inScope) scope.emplace();
            uint16_t attr = 0;
            ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
            ASSERT_EQ(attr & ATTR_READONLY, 0);
            ASSERT_EQ(chmod(Path("f.txt").c_str(), 0444), 0);  // behind the host's back
            Intervene(c.between);
            ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
            EXPECT_EQ((attr & ATTR_READONLY) != 0, c.seesChange);
        }
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
    }
}

TEST_F(RecentTest, AnOpenFilesSizeIsAskedAfreshUnlessTheCallJustBeforeAsked) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("f.txt"), "1234");
        WriteFile(Path("other.txt"), "y");
        std::optional<testing::HostOperation> scope;
        if (c.inScope) scope.emplace();
        uint16_t handle = 0;
        ASSERT_EQ(host::Table().OpenExisting("f.txt", &handle), 0);
        int fd = open(Path("f.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "5678", 4), 4);  // behind the host's back
        close(fd);
        Intervene(c.between);
        uint64_t size = 0;
        ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
        EXPECT_EQ(size, c.seesChange ? 8u : 4u);
        ASSERT_EQ(host::Table().Close(handle), 0);
    }
}

// A file's status read through a read-only handle stands across that
// handle's close, and across calls that only read the handle's status (the
// size), for the next look at the same name; any other host call between, a
// write through the handle, or the end of the scope ends it. A change made
// behind the host's back shows who looked afresh.
TEST_F(RecentTest, ANamedStatusStandsAcrossTheCloseOfAReadOnlyHandleOnly) {
    enum class Then { Close, SizeThenClose, CallThenClose, OtherScope };
    const struct {
        const char* what;
        bool readOnly;  // open for reading only (else created and written)
        Then then;
        bool seesChange;
    } cases[] = {
        {"the close alone", true, Then::Close, false},
        {"the size, then the close", true, Then::SizeThenClose, false},
        {"another host call, then the close", true, Then::CallThenClose, true},
        {"the close, in a scope of its own", true, Then::OtherScope, true},
        {"a handle open for writing", false, Then::Close, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("f.txt"), "1234");
        WriteFile(Path("other.txt"), "y");
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
        {
            testing::HostOperation scope;
            uint16_t handle = 0;
            if (c.readOnly) {
                ASSERT_EQ(host::Table().OpenForReading("f.txt", &handle), 0);
            } else {
                ASSERT_EQ(host::Table().CreateTruncate("f.txt", &handle), 0);
            }
            ASSERT_EQ(chmod(Path("f.txt").c_str(), 0444), 0);  // behind the host's back
            if (c.then == Then::SizeThenClose) {
                uint64_t size = 0;
                ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
            }
            if (c.then == Then::CallThenClose) Intervene(Between::AnotherHostCall);
            if (c.then == Then::OtherScope) {
                testing::HostOperation inner;
                ASSERT_EQ(host::Table().Close(handle), 0);
            } else {
                ASSERT_EQ(host::Table().Close(handle), 0);
            }
            uint16_t attr = 0;
            ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
            EXPECT_EQ((attr & ATTR_READONLY) != 0, c.seesChange);
        }
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
    }
}

// A write through the host is a call between: the size after it is the new
// one, though the size just before it was remembered.
TEST_F(RecentTest, ASizeAfterAWriteThroughTheHostIsTheNewOne) {
    testing::HostOperation scope;
    uint16_t handle = 0;
    ASSERT_EQ(host::Table().CreateTruncate("f.txt", &handle), 0);
    uint16_t done = 0;
    ASSERT_EQ(host::Table().Write(handle, "1234", 4, &done), 0);
    uint64_t size = 0;
    ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(host::Table().Write(handle, "56", 2, &done), 0);
    ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(host::Table().Close(handle), 0);
}

// An attribute read changes nothing and learns nothing about descriptors:
// the status an open learnt stands across it for the size read after (so
// GETFILEINFO, which reads the attributes between its open and the size,
// looks at the file once). Any other host call between ends it.
TEST_F(RecentTest, AnOpensStatusStandsAcrossAnAttributeReadForTheSizeAfter) {
    for (bool otherCall : {false, true}) {
        SCOPED_TRACE(otherCall ? "another call after the attribute read" : "the attribute read alone");
        WriteFile(Path("f.txt"), "1234");
        WriteFile(Path("other.txt"), "y");
        testing::HostOperation scope;
        uint16_t handle = 0;
        ASSERT_EQ(host::Table().OpenExisting("f.txt", &handle), 0);
        int fd = open(Path("f.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "5678", 4), 4);  // behind the host's back
        close(fd);
        uint16_t attr = 0;
        ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
        if (otherCall) Intervene(Between::AnotherHostCall);
        uint64_t size = 0;
        ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
        EXPECT_EQ(size, otherCall ? 8u : 4u);
        ASSERT_EQ(host::Table().Close(handle), 0);
    }
}

// A file's identity is read from its status, and the look that follows at
// once (the probe after a sameness test) may use that status; after any
// other host call between, it asks afresh.
TEST_F(RecentTest, TheStatusBehindAnIdentityStandsForTheNextLookOnly) {
    for (bool otherCall : {false, true}) {
        SCOPED_TRACE(otherCall ? "another call between" : "the very next call");
        WriteFile(Path("f.txt"), "x");
        WriteFile(Path("other.txt"), "y");
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
        {
            testing::HostOperation scope;
            host::FileId id{};
            ASSERT_EQ(host::Table().Identify("f.txt", &id), 0);
            ASSERT_EQ(chmod(Path("f.txt").c_str(), 0444), 0);  // behind the host's back
            if (otherCall) Intervene(Between::AnotherHostCall);
            uint16_t attr = 0;
            ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
            EXPECT_EQ((attr & ATTR_READONLY) != 0, otherCall);
        }
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
    }
}

}  // namespace
}  // namespace kestravo
