// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "frame/library_state.h"
#include "host/common/drives.h"
#include "kestravo.h"
#include "names/separate.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::kWindowsHost;
using testing::TempDirTest;
using testing::ToString;

struct Parts {
    char drive = 0;
    std::string dir, name, ext, normalised;
};

// Drives as a caller's machine might have them: C current and standing in
// WORK, A at its root, D in GAMES\SAVE, and no Q. On POSIX from the drive
// table. On Windows the drives are the system's: C (the temporary
// directory's drive) stands in the directory c\WORK below the test's own,
// whose DOS form takes the place of \WORK; Z, which wine and most
// machines have, stands in for D, its current directory kept where Windows
// keeps those of the drives that are not current; A and Q are not there, so
// A too splits at its root.
class SplitTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs("c/WORK");
        MakeDirs("a");
        MakeDirs("d/GAMES/SAVE");
        if (kWindowsHost) {
            ASSERT_TRUE(testing::ChangeDirectory(Path("c\\WORK")));
            work_ = testing::DosWorkingDirectory().substr(2);
            ASSERT_TRUE(testing::SetDriveDirectory('Z', "\\GAMES\\SAVE"));
            return;
        }
        host::SetDrive('C', {Path("c"), "WORK"});
        host::SetDrive('A', {Path("a"), ""});
        host::SetDrive('D', {Path("d"), "GAMES\\SAVE"});
        host::RemoveDrive('Q');
        host::SetCurrentDrive('C');
    }
    void TearDown() override {
        if (kWindowsHost) testing::SetDriveDirectory('Z', "");
        TempDirTest::TearDown();
    }

    void MakeDirs(const std::string& rel) {
        std::string path = dir();
        size_t from = 0;
        while (from <= rel.size()) {
            size_t slash = rel.find('/', from);
            if (slash == std::string::npos) slash = rel.size();
            path += "/" + rel.substr(from, slash - from);
            ASSERT_TRUE(testing::MakeDirectory(path) || testing::IsDirectory(path)) << path;
            from = slash + 1;
        }
    }

    // The drive that stands in for D here.
    static char D() { return kWindowsHost ? 'Z' : 'D'; }
    // A name or an expected text on this host: D's letter for D, and in
    // the parts of a name relative to C's current directory that
    // directory's DOS form for \WORK (a name that spells WORK itself keeps
    // it).
    std::string Here(std::string text, bool relativeToWork = true) const {
        if (!kWindowsHost) return text;
        if (text.size() >= 2 && text[1] == ':' && (text[0] == 'd' || text[0] == 'D')) {
            text[0] = static_cast<char>(text[0] == 'd' ? 'z' : 'Z');
        }
        const size_t at = text.find("\\WORK\\");
        if (relativeToWork && at != std::string::npos) text.replace(at, 5, work_);
        return text;
    }
    std::string work_;  // on Windows, C's current directory below its root

    // Split with the given capacities and join the parts back.
    static Parts Split(std::string_view path, uint16_t dirCap = 255, uint16_t nameCap = 255,
                       uint16_t extCap = 255) {
        Parts p;
        uint8_t dir[256], name[256], ext[256];
        std::memset(dir, 0xAA, sizeof dir);
        std::memset(name, 0xAA, sizeof name);
        std::memset(ext, 0xAA, sizeof ext);
        SeparateFileName(ShortStr::From(path), p.drive, dir, dirCap, name, nameCap, ext, extCap);
        p.dir = ToString(dir);
        p.name = ToString(name);
        p.ext = ToString(ext);
        p.normalised = std::string(BuildFullName(p.drive, dir, name, ext).view());
        return p;
    }
};

struct SplitCase {
    const char* path;
    char drive;
    const char* dir;
    const char* name;
    const char* ext;
    const char* normalised;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.path; }

class SplitTable : public SplitTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTable, GivesThePartsAndTheNormalisedPath) {
    const SplitCase& c = GetParam();
    // A path that spells WORK itself names no directory of C's current one.
    const std::string upperPath = [&] {
        std::string u = c.path;
        for (char& ch : u) ch = UpCase(ch);
        return u;
    }();
    const bool relativeToWork = upperPath.find("WORK") == std::string::npos;
    const std::string path = Here(c.path, false);
    const char drive = c.drive == 'D' ? D() : c.drive;
    const std::string dir = Here(c.dir, relativeToWork);
    const std::string normalised = Here(c.normalised, relativeToWork);
    State().PendingIoResult = RC_FILENOTFOUND;  // the split neither sets nor takes it
    Parts p = Split(path);
    EXPECT_EQ(p.drive, drive);
    EXPECT_EQ(p.dir, dir);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.ext, c.ext);
    EXPECT_EQ(p.normalised, normalised);
    EXPECT_EQ(State().PendingIoResult, RC_FILENOTFOUND);

    FILEINFO record;
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(std::string(NormalisePath(ShortStr::From(path), record).view()), normalised);
    EXPECT_EQ(record.Drive, drive);
    EXPECT_EQ(ToString(record.Dir), dir);
    EXPECT_EQ(ToString(record.Name), c.name);
    EXPECT_EQ(ToString(record.Ext), c.ext);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitTable,
    ::testing::Values(
        SplitCase{"c:\\data\\report.txt", 'C', "\\DATA\\", "REPORT", "TXT", "C:\\DATA\\REPORT.TXT"},
        SplitCase{"report.txt", 'C', "\\WORK\\", "REPORT", "TXT", "C:\\WORK\\REPORT.TXT"},
        SplitCase{"Report.Txt", 'C', "\\WORK\\", "REPORT", "TXT", "C:\\WORK\\REPORT.TXT"},
        SplitCase{"sub\\report.txt", 'C', "\\WORK\\", "REPORT", "TXT", "C:\\WORK\\REPORT.TXT"},
        SplitCase{"\\data\\report.txt", 'C', "\\WORK\\", "REPORT", "TXT", "C:\\WORK\\REPORT.TXT"},
        SplitCase{"\\\\server\\share\\f.txt", 'C', "\\WORK\\", "F", "TXT", "C:\\WORK\\F.TXT"},
        SplitCase{"a:report.txt", 'A', "\\", "REPORT", "TXT", "A:\\REPORT.TXT"},
        SplitCase{"d:report.txt", 'D', "\\GAMES\\SAVE\\", "REPORT", "TXT",
                  "D:\\GAMES\\SAVE\\REPORT.TXT"},
        SplitCase{"d:\\report.txt", 'D', "\\", "REPORT", "TXT", "D:\\REPORT.TXT"},
        SplitCase{"q:x.y", 'Q', "\\", "X", "Y", "Q:\\X.Y"},
        SplitCase{"readme", 'C', "\\WORK\\", "README", "", "C:\\WORK\\README."},
        SplitCase{"name.", 'C', "\\WORK\\", "NAME", "", "C:\\WORK\\NAME."},
        SplitCase{".profile", 'C', "\\WORK\\", "PROFILE", "", "C:\\WORK\\PROFILE."},
        SplitCase{"archive.tar.gz", 'C', "\\WORK\\", "ARCHIVETAR", "GZ", "C:\\WORK\\ARCHIVETAR.GZ"},
        SplitCase{"a/b.txt", 'C', "\\WORK\\", "A/B", "TXT", "C:\\WORK\\A/B.TXT"},
        SplitCase{"c:\\data", 'C', "\\", "DATA", "", "C:\\DATA."},
        SplitCase{"c:\\data\\", 'C', "\\DATA\\", "DATA", "", "C:\\DATA\\DATA."},
        SplitCase{"c:\\a.b\\", 'C', "\\A.B\\", "A", "B", "C:\\A.B\\A.B"},
        SplitCase{"c:\\", 'C', "\\", "", "", "C:\\."},
        SplitCase{"c:\\data\\..", 'C', "\\DATA\\", "", "", "C:\\DATA\\."},
        SplitCase{"c:\\data\\..\\f.txt", 'C', "\\DATA\\..\\", "F", "TXT", "C:\\DATA\\..\\F.TXT"},
        SplitCase{"\\", 'C', "\\WORK\\", "", "", "C:\\WORK\\."},
        SplitCase{"a:", 'A', "\\", "A:", "", "A:\\A:."},
        SplitCase{"c:", 'C', "\\WORK\\", "C:", "", "C:\\WORK\\C:."},
        SplitCase{"ab\\file", 'C', "\\", "FILE", "", "C:\\FILE."},
        // The names that must come out alike, and those that must not.
        SplitCase{"REPORT.TXT", 'C', "\\WORK\\", "REPORT", "TXT", "C:\\WORK\\REPORT.TXT"},
        SplitCase{"C:\\WORK\\REPORT.TXT", 'C', "\\WORK\\", "REPORT", "TXT",
                  "C:\\WORK\\REPORT.TXT"},
        SplitCase{"readme.", 'C', "\\WORK\\", "README", "", "C:\\WORK\\README."},
        SplitCase{"C:\\WORK\\..\\WORK\\REPORT.TXT", 'C', "\\WORK\\..\\WORK\\", "REPORT", "TXT",
                  "C:\\WORK\\..\\WORK\\REPORT.TXT"},
        SplitCase{"report.txt.", 'C', "\\WORK\\", "REPORTTXT", "", "C:\\WORK\\REPORTTXT."},
        // The character just before A stands for the current drive.
        SplitCase{"@:x", '@', "\\WORK\\", "X", "", "@:\\WORK\\X."},
        // A drive character that is no letter names no drive: its root.
        SplitCase{"1:x.y", '1', "\\", "X", "Y", "1:\\X.Y"}));

TEST_F(SplitTest, EmptyPathGivesASpaceAndEmptyParts) {
    Parts p = Split("");
    EXPECT_EQ(p.drive, ' ');
    EXPECT_EQ(p.dir, "");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.ext, "");
    EXPECT_EQ(p.normalised, " :.");
}

TEST_F(SplitTest, OnlyAToZChangeCase) {
    Parts p = Split("c:\\\xE9t\xE9.txt");
    EXPECT_EQ(p.name, "\xE9T\xE9");
    EXPECT_EQ(p.ext, "TXT");
    EXPECT_EQ(p.normalised, "C:\\\xE9T\xE9.TXT");
    // The bytes just outside a..z stay too.
    EXPECT_EQ(Split("c:\\`{@[.z").name, "`{@[");
}

TEST_F(SplitTest, CurrentDirectoryKeepsItsOwnSpelling) {
    MakeDirs("e/Mixed/case");
    // On Windows Z, in the place of D, stands in for E as well.
    const char e = kWindowsHost ? 'Z' : 'E';
    if (kWindowsHost) {
        ASSERT_TRUE(testing::SetDriveDirectory(e, "\\Mixed\\case"));
    } else {
        host::SetDrive('E', {Path("e"), "Mixed\\case"});
    }
    Parts p = Split(std::string(1, static_cast<char>(e - 'A' + 'a')) + ":file.txt");
    EXPECT_EQ(p.dir, "\\Mixed\\case\\");
    EXPECT_EQ(p.normalised, std::string(1, e) + ":\\Mixed\\case\\FILE.TXT");
}

TEST_F(SplitTest, LongestPathDropsTheDotThatWouldBeThe256thCharacter) {
    std::string path = "c:\\";
    while (path.size() < 240) path += "dir\\";
    path += std::string(255 - path.size(), 'f');
    ASSERT_EQ(path.size(), 255u);
    std::string upper = path;
    for (char& ch : upper) ch = UpCase(ch);

    Parts p = Split(path);
    EXPECT_EQ(p.normalised, upper);
    EXPECT_EQ(p.dir, upper.substr(2, upper.rfind('\\') - 1));
    EXPECT_EQ(p.name, upper.substr(upper.rfind('\\') + 1));
}

// Through the C export: the caller's path stays as it was, every output is cut
// to its capacity and nothing is written past it.
struct CapacityCase {
    const char* path;
    uint16_t dirCap, nameCap, extCap;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST_F(SplitTest, ExportCutsToTheCapacitiesAndWritesNothingBeyond) {
    const CapacityCase cases[] = {
        {"c:\\data\\report.txt", 3, 4, 2, "\\DA", "REPO", "TX"},
        {"c:\\data\\readme", 255, 8, 3, "\\DATA\\", "REA", ""},
        {"c:\\data\\readme.txt", 255, 8, 3, "\\DATA\\", "README", "TXT"},
        {"c:\\data\\report.txt", 255, 0, 255, "\\DATA\\", "", ""},
        {"c:\\data\\report.txt", 0, 255, 0, "", "REPORT", ""},
        {"report.txt", 1, 1, 1, "\\", "R", "T"},
        {"d:readme", 7, 3, 255, "\\GAMES\\", "REA", ""},
        // A capacity above 255 is taken as 255.
        {"c:\\data\\report.txt", 1000, 1000, 1000, "\\DATA\\", "REPORT", "TXT"},
    };
    constexpr size_t kGuard = 16;
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " caps " + std::to_string(c.dirCap) + "/" +
                     std::to_string(c.nameCap) + "/" + std::to_string(c.extCap));
        uint8_t dir[256 + kGuard], name[256 + kGuard], ext[256 + kGuard];
        std::memset(dir, 0xAA, sizeof dir);
        std::memset(name, 0xAA, sizeof name);
        std::memset(ext, 0xAA, sizeof ext);
        CStr path(Here(c.path, false));
        CStr before(Here(c.path, false));
        char drive = 0;
        SEPARATEFILENAME(path.get(), &drive, dir, c.dirCap, name, c.nameCap, ext, c.extCap);
        EXPECT_EQ(std::memcmp(path.get(), before.get(), sizeof path.bytes), 0);
        EXPECT_EQ(ToString(dir), c.dir);
        EXPECT_EQ(ToString(name), c.name);
        EXPECT_EQ(ToString(ext), c.ext);
        auto untouchedFrom = [](const uint8_t* buf, size_t cap) {
            size_t from = 1 + (cap < 255 ? cap : 255);
            for (size_t i = from; i < 256 + kGuard; ++i) {
                if (buf[i] != 0xAA) return false;
            }
            return true;
        };
        EXPECT_TRUE(untouchedFrom(dir, c.dirCap));
        EXPECT_TRUE(untouchedFrom(name, c.nameCap));
        EXPECT_TRUE(untouchedFrom(ext, c.extCap));
    }
}

TEST_F(SplitTest, ExportWorksOnItsCopyWhenAnOutputIsThePathItself) {
    CStr buffer("c:\\data\\report.txt");
    uint8_t dir[256], ext[256];
    char drive = 0;
    SEPARATEFILENAME(buffer.get(), &drive, dir, 255, buffer.bytes, 255, ext, 255);
    EXPECT_EQ(drive, 'C');
    EXPECT_EQ(ToString(dir), "\\DATA\\");
    EXPECT_EQ(ToString(buffer.get()), "REPORT");
    EXPECT_EQ(ToString(ext), "TXT");
}

TEST_F(SplitTest, JoinStopsAt255Characters) {
    // Parts as long as the record's fields allow: the join keeps the first 255.
    CStr dir(std::string(200, 'D'));
    CStr name(std::string(100, 'N'));
    CStr ext("EXT");
    ShortStr full = BuildFullName('C', dir.get(), name.get(), ext.get());
    std::string whole = "C:" + std::string(200, 'D') + std::string(100, 'N') + ".EXT";
    EXPECT_EQ(std::string(full.view()), whole.substr(0, 255));
}

}  // namespace
}  // namespace kestravo
