// SPDX-License-Identifier: MIT
// A host entry may use what the entry just before it learnt about a file
// (its status, its attributes) instead of asking again. What a caller sees:
// a change made to a file behind the host layer's back is seen by a look
// that another host call, the start of a new operation, or no operation at
// all separates from the look before it; and the host's own changes are
// seen at once.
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

const Case kCases[] = {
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

TEST_F(RecentTest, AttributesChangedBehindTheHostsBackAreSeen) {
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

TEST_F(RecentTest, AnOpenFilesSizeChangedBehindTheHostsBackIsSeen) {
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

// After a handle's close, a look at the same name sees a change made behind
// the host's back when another host call came between, when the close was
// in a scope of its own, or when the handle was open for writing.
TEST_F(RecentTest, ANamedStatusChangedBehindTheHostsBackIsSeenAfterAClose) {
    enum class Then { Close, CallThenClose, OtherScope };
    const struct {
        const char* what;
        bool readOnly;  // open for reading only (else created and written)
        Then then;
        bool seesChange;
    } cases[] = {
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
    size_t done = 0;
    ASSERT_EQ(host::Table().Write(handle, "1234", 4, &done), 0);
    uint64_t size = 0;
    ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(host::Table().Write(handle, "56", 2, &done), 0);
    ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(host::Table().Close(handle), 0);
}

// A size read after an open and an attribute read sees an append made
// behind the host's back once another host call came between.
TEST_F(RecentTest, ASizeAfterAnAttributeReadAndAnotherCallSeesAnAppend) {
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
    Intervene(Between::AnotherHostCall);
    uint64_t size = 0;
    ASSERT_EQ(host::Table().FileSize(handle, &size), 0);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(host::Table().Close(handle), 0);
}

// A look after an identity and another host call sees a change made behind
// the host's back in between.
TEST_F(RecentTest, ALookAfterAnIdentityAndAnotherCallSeesAChange) {
    WriteFile(Path("f.txt"), "x");
    WriteFile(Path("other.txt"), "y");
    ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
    {
        testing::HostOperation scope;
        host::FileId id{};
        ASSERT_EQ(host::Table().Identify("f.txt", &id), 0);
        ASSERT_EQ(chmod(Path("f.txt").c_str(), 0444), 0);  // behind the host's back
        Intervene(Between::AnotherHostCall);
        uint16_t attr = 0;
        ASSERT_EQ(host::Table().GetAttributes("f.txt", &attr), 0);
        EXPECT_NE(attr & ATTR_READONLY, 0);
    }
    ASSERT_EQ(chmod(Path("f.txt").c_str(), 0644), 0);
}

}  // namespace
}  // namespace kestravo
