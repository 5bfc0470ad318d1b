// SPDX-License-Identifier: MIT
// A ported program's paths through mapped drive letters: every operation
// across two drives, one file under two drive spellings, ".." at a drive's
// root, and the current drive in a mapped folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/common/drives.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_support.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Changed;
using testing::CStr;
using testing::Exists;
using testing::ReadFile;
using testing::Snapshot;
using testing::ToString;
using testing::WriteFile;

using testing::Compare;
using testing::CompareOutcome;
using testing::Copy;
using testing::Rename;
int32_t DifferencesIn(const std::string& resultName) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, resultName);
    if (OPENCOMPAREFILE(&info) != RC_OK) return -1;
    int32_t count = GETCOMPAREERRNUM(&info);
    CLOSECOMPAREFILE(&info);
    return count;
}
struct Split {
    char drive;
    std::string dir;
};
Split SplitOf(const std::string& path) {
    char drive = 0;
    uint8_t dir[256] = {}, name[256] = {}, ext[256] = {};
    SEPARATEFILENAME(CStr(path).get(), &drive, dir, 255, name, 255, ext, 255);
    return {drive, ToString(dir)};
}

// D at <tmp>/srv/data, E at <tmp>/mnt/backup, as KESTRAVO_DRIVES would map them.
class MappedDrives : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* d : {"srv", "srv/data", "srv/data/in", "mnt", "mnt/backup", "outside"}) {
            ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
        }
        data_ = Path("srv/data");
        backup_ = Path("mnt/backup");
        host::ConfigureDrives("D=" + data_ + ";E=" + backup_);
        ASSERT_TRUE(host::RejectedDrives().empty());
        WriteFile(data_ + "/customer.dat", "customer records");
        WriteFile(Path("outside/secret.txt"), "not on any drive");
    }
    std::string data_, backup_;
};

TEST_F(MappedDrives, EveryOperationWorksAcrossTwoDrives) {
    EXPECT_EQ(FILEEXIST(CStr("D:\\CUSTOMER.DAT").get()), RC_OK);
    EXPECT_EQ(Copy("D:\\CUSTOMER.DAT", "E:\\CUSTOMER.BAK"), RC_OK);
    EXPECT_EQ(ReadFile(backup_ + "/CUSTOMER.BAK"), "customer records");

    WriteFile(backup_ + "/other.dat", "customer recordz");
    CompareOutcome outcome = Compare("D:\\CUSTOMER.DAT", "E:\\OTHER.DAT");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(DifferencesIn(outcome.name), 1);

    EXPECT_EQ(Rename("E:\\CUSTOMER.BAK", "D:\\IN\\CUSTOMER.OLD"), RC_OK);
    EXPECT_FALSE(Exists(backup_ + "/CUSTOMER.BAK"));
    EXPECT_EQ(ReadFile(data_ + "/in/CUSTOMER.OLD"), "customer records");

    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, "D:\\IN\\CUSTOMER.OLD");
    EXPECT_EQ(GETFILEINFO(&info), RC_OK);
    const int32_t size = info.Size;
    EXPECT_EQ(size, 16);
}

// One file under two drives' spellings is one file; ".." never leaves a
// drive's root, so the file beside the root is out of reach.
TEST_F(MappedDrives, DriveSpellingsOfOneFileAreOneAndDotDotStopsAtTheRoot) {
    // C holds the working directory: its spelling of the file, relative to it.
    const std::string viaC = "C:srv\\data\\customer.dat";
    const auto before = Snapshot(dir());
    EXPECT_EQ(Copy("D:\\CUSTOMER.DAT", viaC), RC_SAMEFILE);
    EXPECT_EQ(Rename(viaC, "D:\\customer.dat"), RC_SAMEFILE);
    EXPECT_EQ(Compare("D:\\CUSTOMER.DAT", viaC).code, RC_SAMECOMPARE);
    EXPECT_EQ(Changed(before, Snapshot(dir()), {}), std::set<std::string>{});

    WriteFile(Path("srv/customer.dat"), "beside the root");
    struct Case {
        std::string name;
        uint8_t code;
    } cases[] = {
        {"D:\\..\\customer.dat", RC_OK},        // D:\customer.dat itself
        {"D:\\..\\..\\outside\\secret.txt", RC_PATHNOTFOUND},
        {"D:..\\..\\..\\srv\\customer.dat", RC_PATHNOTFOUND},
        {"D:\\IN\\..\\..\\CUSTOMER.DAT", RC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FILEEXIST(CStr(c.name).get()), c.code);
    }
    EXPECT_EQ(Copy("D:\\..\\customer.dat", "E:\\got.dat"), RC_OK);
    EXPECT_EQ(ReadFile(backup_ + "/got.dat"), "customer records");
}

// A symbolic link inside a drive is followed as the host follows it.
TEST_F(MappedDrives, ALinkInsideADriveIsFollowedByTheHost) {
    ASSERT_EQ(symlink(Path("outside").c_str(), (data_ + "/linked").c_str()), 0);
    EXPECT_EQ(FILEEXIST(CStr("D:\\LINKED\\SECRET.TXT").get()), RC_OK);
}

// In a mapped folder the current drive is the mapped one: relative names,
// SEPARATEFILENAME and the handed-back result name all follow it.
TEST_F(MappedDrives, TheCurrentDriveInAMappedFolderIsTheMappedOne) {
    ASSERT_EQ(chdir((data_ + "/in").c_str()), 0);
    Split split = SplitOf("report.txt");
    EXPECT_EQ(split.drive, 'D');
    EXPECT_EQ(split.dir, "\\in\\");
    EXPECT_EQ(SplitOf("e:x").dir, "\\");
    EXPECT_EQ(SplitOf("c:x").dir, "\\");

    WriteFile(data_ + "/in/a.txt", "abc");
    WriteFile(data_ + "/in/b.txt", "abd");
    EXPECT_EQ(Copy("a.txt", "..\\a.copy"), RC_OK);
    EXPECT_EQ(ReadFile(data_ + "/a.copy"), "abc");
    CompareOutcome outcome = Compare("a.txt", "b.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    ASSERT_EQ(outcome.name.size(), std::string("D:\\in\\ABCDEFGH.").size()) << outcome.name;
    EXPECT_EQ(outcome.name.substr(0, 6), "D:\\in\\");
    EXPECT_EQ(DifferencesIn(outcome.name), 1);
}

// With C moved away and the working directory on no drive, relative names
// reach exactly the files in the working directory, and the result file
// of a comparison is made there and handed back by its relative name.
TEST_F(MappedDrives, WithCMovedAwayRelativeNamesStayInTheWorkingDirectory) {
    ASSERT_EQ(mkdir(Path("dosroot").c_str(), 0755), 0);
    host::ConfigureDrives("C=" + Path("dosroot") + ";D=" + data_);
    ASSERT_EQ(chdir(Path("outside").c_str()), 0);
    WriteFile(Path("outside/b.txt"), "not on any drivf");
    WriteFile(Path("dosroot/secret.txt"), "on C");
    EXPECT_EQ(Copy("secret.txt", "copy.txt"), RC_OK);
    EXPECT_EQ(ReadFile(Path("outside/copy.txt")), "not on any drive");
    EXPECT_FALSE(Exists(Path("dosroot/copy.txt")));
    EXPECT_EQ(Copy("C:secret.txt", "D:\\from-c.txt"), RC_OK);
    EXPECT_EQ(ReadFile(data_ + "/from-c.txt"), "on C");
    CompareOutcome outcome = Compare("secret.txt", "b.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(outcome.name.size(), 9u) << outcome.name;
    EXPECT_EQ(DifferencesIn(outcome.name), 1);
    EXPECT_TRUE(Exists(Path("outside/" + outcome.name.substr(0, 8))));
}

// The same table at run time through the C interface: a letter mapped,
// read back, used and removed.
TEST_F(MappedDrives, MapDriveAtRunTimeThroughTheCInterface) {
    EXPECT_EQ(kestravo_map_drive('q', Path("outside").c_str()), 0);
    char root[4096] = {};
    char current[4096] = {};
    EXPECT_EQ(kestravo_drive_info('Q', root, sizeof root, current, sizeof current), 0);
    EXPECT_EQ(std::string(root), Path("outside"));
    EXPECT_EQ(std::string(current), "");
    EXPECT_EQ(FILEEXIST(CStr("Q:\\SECRET.TXT").get()), RC_OK);
    EXPECT_EQ(Copy("Q:\\SECRET.TXT", "D:\\SECRET.TXT"), RC_OK);
    EXPECT_EQ(ReadFile(data_ + "/SECRET.TXT"), "not on any drive");

    ASSERT_EQ(chdir((data_ + "/in").c_str()), 0);
    EXPECT_EQ(kestravo_drive_info('d', root, sizeof root, current, sizeof current), 1);
    EXPECT_EQ(std::string(current), "in");
    EXPECT_EQ(kestravo_drive_info('C', root, 2, current, sizeof current), 0);
    EXPECT_EQ(std::string(root), "/");

    EXPECT_EQ(kestravo_map_drive('1', Path("outside").c_str()), RC_INVALIDDRIVE);
    EXPECT_EQ(kestravo_map_drive('Q', "outside"), RC_PATHNOTFOUND);
    EXPECT_EQ(kestravo_map_drive('Q', Path("outside/secret.txt").c_str()), RC_PATHNOTFOUND);
    EXPECT_EQ(kestravo_drive_info('Q', nullptr, 0, nullptr, 0), 0);  // unchanged by the refusals
    EXPECT_EQ(kestravo_map_drive('Q', nullptr), 0);
    EXPECT_EQ(kestravo_drive_info('Q', nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(FILEEXIST(CStr("Q:\\SECRET.TXT").get()), RC_PATHNOTFOUND);
    char problem[64] = "untouched";
    EXPECT_EQ(kestravo_drive_problem(0, problem, sizeof problem), 0);
    EXPECT_EQ(std::string(problem), "untouched");
}

}  // namespace
}  // namespace kestravo
