// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/host.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Exists;
using testing::StatOf;
using testing::WriteFile;

// Checks the attribute entries of the host table against real files, looking at the inode directly
// with stat and getxattr as well as through the host. Read-only follows the owner's write
// permission, while hidden, system and archive are kept as hexadecimal text in one extended
// attribute. The fixture gives shortcuts for reading each side, and a probe that lets the tests
// depending on extended attributes skip where there are none. The host gets relative names and the
// system calls get full paths; both must lead to the same temporary directory.
constexpr char kXattr[] = "user.DOSATTRIB";

class HostAttributes : public testing::TempDirTest {
protected:
    uint16_t Get(const char* name) {
        // Starts from a value that no case expects, so an entry that leaves it unset cannot pass
        // for a right answer.
        uint16_t attr = 0xFFFF;
        EXPECT_EQ(host::Table().GetAttributes(name, &attr), 0) << name;
        return attr;
    }
    // The stored text, "" when there is none.
    std::string Stored(const std::string& path) {
        char text[64];
        // getxattr adds no terminator, so the string is built from the returned length. A value
        // longer than the buffer fails with ERANGE and reads as "" too, just like a missing one.
        ssize_t n = getxattr(path.c_str(), kXattr, text, sizeof text);
        return n < 0 ? "" : std::string(text, static_cast<size_t>(n));
    }
    bool XattrsWork() {
        WriteFile(Path(".probe"), "");
        // Support depends on the file system under the temporary directory, so it is found out by
        // trying, on a scratch file removed again afterwards.
        bool works = setxattr(Path(".probe").c_str(), "user.probe", "1", 1, 0) == 0;
        unlink(Path(".probe").c_str());
        return works;
    }
    static timespec Ctime(const std::string& path) { return StatOf(path).st_ctim; }
    // Long enough for the kernel's coarse clock to move, so that any change
    // of the inode shows in its ctime.
    static void LetTheClockMove() { usleep(30000); }
};

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TEST_F(HostAttributes, UnmarkedFilesReadFromTheirTypeAndOwnerWriteBit) {
    struct Case {
        const char* name;
        bool directory;
        mode_t mode;
        uint16_t attr;
    } cases[] = {
        {"plain", false, 0644, ATTR_ARCHIVE},
        {"locked", false, 0444, ATTR_ARCHIVE | ATTR_READONLY},
        {"others", false, 0466, ATTR_ARCHIVE | ATTR_READONLY},  // only the owner's bit counts
        {"dir", true, 0755, ATTR_DIRECTORY},
        {"lockeddir", true, 0555, ATTR_DIRECTORY | ATTR_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.directory) {
            ASSERT_EQ(mkdir(Path(c.name).c_str(), c.mode), 0);
        } else {
            WriteFile(Path(c.name), "x");
        }
        // The mode is set after creation because mkdir's mode is cut by the umask, and because the
        // contents must be written before a file is locked.
        ASSERT_EQ(chmod(Path(c.name).c_str(), c.mode), 0);
        EXPECT_EQ(Get(c.name), c.attr);
    }
    uint16_t attr = 7;
    EXPECT_EQ(host::Table().GetAttributes("missing", &attr), RC_FILENOTFOUND);
    // Here the directory before the last part is missing, which has a code of its own.
    EXPECT_EQ(host::Table().GetAttributes("nodir\\x", &attr), RC_PATHNOTFOUND);
    EXPECT_EQ(host::Table().SetAttributes("missing", ATTR_READONLY), RC_FILENOTFOUND);
    EXPECT_FALSE(Exists(Path("missing")));
}

TEST_F(HostAttributes, ReadOnlyTogglesTheOwnerWriteBitAloneAndRestoresTheModeExactly) {
    // The modes include some without the owner's write bit and one with the set-user-ID bit.
    // Traced for 0640: archive alone leaves 0640, adding read-only gives 0440, and the saved value
    // brings back 0640. For 0444 the same steps give 0644, 0444 and 0444.
    for (mode_t mode : {0640, 0604, 0777, 0600, 0444, 0400, 0000, 04755}) {
        SCOPED_TRACE(mode);
        WriteFile(Path("f"), "x");
        ASSERT_EQ(chmod(Path("f").c_str(), mode), 0);
        uint16_t saved = Get("F");
        ASSERT_EQ(host::Table().SetAttributes("F", ATTR_ARCHIVE), 0);
        // The mask keeps the set-ID and sticky bits, so losing the 04000 of 04755 would show.
        EXPECT_EQ(StatOf(Path("f")).st_mode & 07777, mode | S_IWUSR);
        ASSERT_EQ(host::Table().SetAttributes("f.", ATTR_ARCHIVE | ATTR_READONLY), 0);
        EXPECT_EQ(StatOf(Path("f")).st_mode & 07777, mode & ~S_IWUSR);
        ASSERT_EQ(host::Table().SetAttributes("f", saved), 0);
        EXPECT_EQ(StatOf(Path("f")).st_mode & 07777, mode);
        // The next round writes the file anew, which a leftover without the owner's write bit
        // would refuse to an ordinary user.
        unlink(Path("f").c_str());
    }
}

TEST_F(HostAttributes, AFileAlreadyAsAskedIsNotTouched) {
    WriteFile(Path("rw"), "x");
    WriteFile(Path("ro"), "x");
    ASSERT_EQ(chmod(Path("ro").c_str(), 0444), 0);
    // The wait must come between creating the files and the calls under test: a change made within
    // the same clock tick would leave the ctime equal and go unnoticed.
    LetTheClockMove();
    timespec rw = Ctime(Path("rw"));
    timespec ro = Ctime(Path("ro"));
    EXPECT_EQ(host::Table().SetAttributes("rw", ATTR_ARCHIVE), 0);
    EXPECT_EQ(host::Table().SetAttributes("ro", ATTR_ARCHIVE | ATTR_READONLY), 0);
    EXPECT_TRUE(Ctime(Path("rw")) == rw);
    EXPECT_TRUE(Ctime(Path("ro")) == ro);
    EXPECT_EQ(Stored(Path("rw")), "");  // nothing to store for plain archive
    // The check above can fail: a real change shows in the ctime.
    EXPECT_EQ(host::Table().SetAttributes("rw", ATTR_ARCHIVE | ATTR_READONLY), 0);
    EXPECT_FALSE(Ctime(Path("rw")) == rw);
}

TEST_F(HostAttributes, HiddenSystemAndArchiveLiveInTheExtendedAttribute) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes in " << dir();
    WriteFile(Path("f"), "x");
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    // The rows run in order on the same two entries, each starting from what the row before left.
    // That is why plain archive is stored as "0x20" here, though a fresh file stores nothing for
    // it. The first row adds up as 0x02 + 0x04 + 0x20 = 0x26.
    struct Case {
        const char* name;
        uint16_t set;
        uint16_t get;
        const char* stored;
    } cases[] = {
        {"f", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE, 0x26, "0x26"},
        {"f", 0, 0, "0x0"},
        {"f", ATTR_ARCHIVE, ATTR_ARCHIVE, "0x20"},  // stored once something is
        {"f", ATTR_HIDDEN | ATTR_READONLY, 0x03, "0x3"},
        {"f", ATTR_ARCHIVE | ATTR_VOLUME | ATTR_DIRECTORY, ATTR_ARCHIVE, "0x20"},  // not settable
        {"d", ATTR_DIRECTORY | ATTR_HIDDEN, 0x12, "0x12"},
        {"d", ATTR_SYSTEM, 0x14, "0x14"},  // the type stays
        {"d", ATTR_DIRECTORY, ATTR_DIRECTORY, "0x10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(host::Table().SetAttributes(c.name, c.set), 0);
        EXPECT_EQ(Get(c.name), c.get);
        EXPECT_EQ(Stored(Path(c.name)), c.stored);
    }
    // Setting the value stored already writes nothing.
    LetTheClockMove();
    timespec before = Ctime(Path("d"));
    // The last row for this directory left "0x10" stored, so this asks for the same value again
    // under another spelling.
    ASSERT_EQ(host::Table().SetAttributes("D", ATTR_DIRECTORY), 0);
    EXPECT_TRUE(Ctime(Path("d")) == before);
}

TEST_F(HostAttributes, ValuesWrittenByOtherToolsAreRead) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes in " << dir();
    struct Case {
        // A std::string with an explicit length, since some values contain zero bytes at which a
        // plain C string would end.
        std::string value;
        uint16_t attr;
    } cases[] = {
        {std::string("0x22\0", 5), ATTR_HIDDEN | ATTR_ARCHIVE},  // with its terminator
        {"0X4", ATTR_SYSTEM},
        {"0x80", 0},                              // "normal": none of ours
        {std::string("\3\0\3\0\0\0", 6), ATTR_ARCHIVE},  // not text: as unmarked
    };
    for (const Case& c : cases) {
        WriteFile(Path("f"), "x");
        ASSERT_EQ(setxattr(Path("f").c_str(), kXattr, c.value.data(), c.value.size(), 0), 0);
        EXPECT_EQ(Get("f"), c.attr) << c.value;
    }
}

}  // namespace
}  // namespace kestravo
