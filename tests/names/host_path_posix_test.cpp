// SPDX-License-Identifier: MIT
// kestravo_host_path and kestravo_dos_name on the POSIX drive table: from a
// DOS name to the host file it reaches and back, across nested drive roots,
// "..", symbolic links, long working directories and names the grammar
// reads specially.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/common/drives.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "names/host_path.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Answer;
using testing::DosNameOf;
using testing::HostPathOf;
using testing::WriteFile;

// The full DOS name on C: (at /) of an absolute host path.
std::string OnC(const std::string& hostPath) {
    std::string dos = "C:" + hostPath;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

// D at <tmp>/srv/data and, nested inside it, E at <tmp>/srv/data/in.
class HostPaths : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* d : {"srv", "srv/data", "srv/data/in", "outside", "dosroot"}) {
            ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
        }
        data_ = Path("srv/data");
        inner_ = Path("srv/data/in");
        host::ConfigureDrives("D=" + data_ + ";E=" + inner_);
        ASSERT_TRUE(host::RejectedDrives().empty());
        WriteFile(data_ + "/customer.dat", "on D");
        WriteFile(inner_ + "/f.txt", "on E");
        WriteFile(data_ + "/f.txt", "on D, beside E's root");
        WriteFile(Path("outside/secret.txt"), "on C only");
    }
    std::string data_, inner_;
};

TEST_F(HostPaths, ADosNameGivesTheHostFileEveryOperationReaches) {
    ASSERT_EQ(chdir(inner_.c_str()), 0);
    testing::ExpectHostPaths({
        {"D:\\CUSTOMER.DAT", RC_OK, data_ + "/customer.dat"},  // found without regard to case
        {"D:\\IN\\NEW.TXT", RC_OK, inner_ + "/NEW.TXT"},       // missing: the spelling given
        {"E:\\..\\F.TXT", RC_OK, inner_ + "/f.txt"},           // ".." stops at E's root
        {"D:\\IN\\..\\F.TXT", RC_OK, data_ + "/f.txt"},
        {"f.txt", RC_OK, inner_ + "/f.txt"},                   // the current drive is E
        {"..\\f.txt", RC_OK, inner_ + "/f.txt"},
        {"F.TXT.", RC_OK, inner_ + "/f.txt"},                  // the final dot: no extension
        {"", RC_FILENOTFOUND, ""},
        {"D:\\NODIR\\X.TXT", RC_PATHNOTFOUND, ""},
        {"D:\\CUSTOMER.DAT\\X", RC_PATHNOTFOUND, ""},
        {"\\\\server\\share\\x.txt", RC_PATHNOTFOUND, ""},
        {"Q:\\X.TXT", RC_PATHNOTFOUND, ""},
    });
    EXPECT_EQ(kestravo_host_path(nullptr, nullptr, 0, nullptr), RC_INVALIDPARAM);
}

// A host path reaches its own file through the deepest drive that holds it:
// "../f.txt" from E's root is D's file, not E's; ".." after a link is the
// link target's parent, as the host takes it.
TEST_F(HostPaths, AHostPathGivesANameThatReachesThatFile) {
    ASSERT_EQ(chdir(inner_.c_str()), 0);
    ASSERT_EQ(symlink(Path("outside").c_str(), (inner_ + "/link").c_str()), 0);
    struct Case {
        std::string hostPath;
        std::string name;
        std::string reaches;
    } cases[] = {
        {data_ + "/customer.dat", "D:\\customer.dat", data_ + "/customer.dat"},
        {inner_ + "/f.txt", "E:\\f.txt", inner_ + "/f.txt"},
        {"f.txt", "E:\\f.txt", inner_ + "/f.txt"},
        {"../f.txt", "D:\\f.txt", data_ + "/f.txt"},
        {"./sub/../../f.txt", "D:\\f.txt", data_ + "/f.txt"},  // "sub" need not exist
        {"link/../outside/secret.txt", OnC(Path("outside/secret.txt")), Path("outside/secret.txt")},
        {inner_ + "/new..", "E:\\new...", inner_ + "/new.."},  // a final dot kept through the rules
        {data_, "D:\\", data_},
        {"/", "C:\\", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPath);
        const Answer name = DosNameOf(c.hostPath);
        ASSERT_EQ(name.code, RC_OK);
        // The full name on C: is handed back only while it fits 255 characters.
        if (c.name.size() <= 255) {
            EXPECT_EQ(name.text, c.name);
        }
        const Answer back = HostPathOf(name.text);
        ASSERT_EQ(back.code, RC_OK) << name.text;
        EXPECT_EQ(back.text, c.reaches) << name.text;
    }
}

TEST_F(HostPaths, AFileNoDriveHoldsOrNoNameCanSpellIsRefused) {
    host::ConfigureDrives("C=" + Path("dosroot") + ";D=" + data_);
    ASSERT_EQ(chdir(Path("outside").c_str()), 0);
    // Relative names stay in a working directory on no drive, so a file
    // below it is reached by one; any other file on no drive by none.
    EXPECT_EQ(DosNameOf(Path("outside/secret.txt")).text, "secret.txt");
    EXPECT_EQ(DosNameOf("secret.txt").text, "secret.txt");
    EXPECT_EQ(DosNameOf("/etc/passwd").code, RC_INVALIDDRIVE);
    EXPECT_EQ(DosNameOf("../srv/x").code, RC_INVALIDDRIVE);
    EXPECT_EQ(DosNameOf("../dosroot/x").text, "C:\\x");
    // A link from outside every drive into one is followed to the drive.
    ASSERT_EQ(symlink(data_.c_str(), Path("outside/to-data").c_str()), 0);
    EXPECT_EQ(DosNameOf("to-data/customer.dat").text, "D:\\customer.dat");

    host::ConfigureDrives("D=" + data_);
    ASSERT_EQ(chdir(data_.c_str()), 0);
    EXPECT_EQ(DosNameOf(data_ + "/back\\slash").code, RC_PATHNOTFOUND);
    EXPECT_EQ(DosNameOf("").code, RC_FILENOTFOUND);
    EXPECT_EQ(kestravo_dos_name(nullptr, nullptr, 0, nullptr), RC_INVALIDPARAM);
}

// Deeper than 255 characters, a file below the working directory is named
// relative to it, so the name still fits a ShortStr and every operation
// reaches it; one whose relative name reads as a drive gets ".\" in front.
TEST_F(HostPaths, BelowADeepWorkingDirectoryTheNameIsRelative) {
    host::ConfigureDrives("");
    std::string deep = dir();
    for (int i = 0; i < 5; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_EQ(mkdir((deep + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    WriteFile(deep + "/sub/report.txt", "deep");
    WriteFile(deep + "/a:b", "reads like a drive");
    struct Case {
        std::string hostPath;
        std::string name;
    } cases[] = {
        {deep + "/sub/report.txt", "sub\\report.txt"},
        {"sub/report.txt", "sub\\report.txt"},
        {deep + "/a:b", ".\\a:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPath);
        const Answer name = DosNameOf(c.hostPath);
        ASSERT_EQ(name.code, RC_OK);
        EXPECT_EQ(name.text, c.name);
        EXPECT_EQ(FILEEXIST(testing::CStr(name.text).get()), RC_OK);
        const std::string reaches = c.hostPath.front() == '/' ? c.hostPath : deep + "/" + c.hostPath;
        EXPECT_EQ(HostPathOf(name.text).text, reaches);
    }
    // Beside the working directory on its drive: ".." climbs to it.
    const std::string beside = dir() + "/" + std::string(60, 'a') + "/beside.txt";
    WriteFile(beside, "beside");
    Answer name = DosNameOf(beside);
    ASSERT_EQ(name.code, RC_OK);
    if (OnC(beside).size() > 255) {
        EXPECT_EQ(name.text, "..\\..\\..\\..\\beside.txt");
    }
    EXPECT_EQ(HostPathOf(name.text).text, beside);

    // A working directory on no drive is a root of its own: no name climbs
    // out of it, and the full name, too long for a ShortStr, is given.
    host::ConfigureDrives("C=" + Path("dosroot") + ";D=" + dir());
    name = DosNameOf(beside);
    ASSERT_EQ(name.code, RC_OK);
    EXPECT_EQ(name.text.substr(0, 3), "D:\\");
    EXPECT_EQ(HostPathOf(name.text).text, beside);
    host::ConfigureDrives("C=" + Path("dosroot") + ";D=" + Path("srv"));
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(DosNameOf(beside).code, RC_INVALIDDRIVE);
    EXPECT_EQ(DosNameOf("sub/report.txt").text, "sub\\report.txt");
}

TEST_F(HostPaths, TheTextGoesInWholeOrNotAtAll) {
    const std::string expected = data_ + "/customer.dat";
    size_t length = 0;
    EXPECT_EQ(kestravo_host_path("D:\\CUSTOMER.DAT", nullptr, 0, &length), RC_BUFFERTOOSMALL);
    EXPECT_EQ(length, expected.size());
    std::string buffer(expected.size(), 'x');
    EXPECT_EQ(kestravo_host_path("D:\\CUSTOMER.DAT", buffer.data(), buffer.size(), &length),
              RC_BUFFERTOOSMALL);
    EXPECT_EQ(buffer, std::string(expected.size(), 'x'));  // nothing stored
    buffer.assign(expected.size() + 1, 'x');
    EXPECT_EQ(kestravo_host_path("D:\\CUSTOMER.DAT", buffer.data(), buffer.size(), nullptr), RC_OK);
    EXPECT_EQ(std::string(buffer.c_str()), expected);

    char name[16] = "untouched";
    EXPECT_EQ(kestravo_dos_name((data_ + "/customer.dat").c_str(), name, 15, &length), RC_BUFFERTOOSMALL);
    EXPECT_EQ(length, std::strlen("D:\\customer.dat"));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(kestravo_dos_name((data_ + "/customer.dat").c_str(), name, 16, &length), RC_OK);
    EXPECT_STREQ(name, "D:\\customer.dat");
}

}  // namespace
}  // namespace kestravo
