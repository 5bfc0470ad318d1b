// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "frame/library_state.h"
#include "host/common/drives.h"
#include "kestravo.h"
#include "names/separate.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::ToString;

struct Parts {
    char drive = 0;
    std::string dir, name, ext, normalised;
};

// Drives as a caller's machine might have them: C current and standing in
// WORK, A at its root, D in GAMES\SAVE, and no Q.
class SplitTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs("c/WORK");
        MakeDirs("a");
        MakeDirs("d/GAMES/SAVE");
        host::SetDrive('C', {Path("c"), "WORK"});
        host::SetDrive('A', {Path("a"), ""});
        host::SetDrive('D', {Path("d"), "GAMES\\SAVE"});
        host::RemoveDrive('Q');
        host::SetCurrentDrive('C');
    }

    void MakeDirs(const std::string& rel) {
        std::string path = dir();
        size_t from = 0;
        while (from <= rel.size()) {
            size_t slash = rel.find('/', from);
            if (slash == std::string::npos) slash = rel.size();
            path += "/" + rel.substr(from, slash - from);
            ASSERT_TRUE(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) << path;
            from = slash + 1;
        }
    }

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
    State().PendingIoResult = RC_FILENOTFOUND;  // the split neither sets nor takes it
    Parts p = Split(c.path);
    EXPECT_EQ(p.drive, c.drive);
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.ext, c.ext);
    EXPECT_EQ(p.normalised, c.normalised);
    EXPECT_EQ(State().PendingIoResult, RC_FILENOTFOUND);

    FILEINFO record;
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(std::string(NormalisePath(ShortStr::From(c.path), record).view()), c.normalised);
    EXPECT_EQ(record.Drive, c.drive);
    EXPECT_EQ(ToString(record.Dir), c.dir);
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
    host::SetDrive('E', {Path("e"), "Mixed\\case"});
    Parts p = Split("e:file.txt");
    EXPECT_EQ(p.dir, "\\Mixed\\case\\");
    EXPECT_EQ(p.normalised, "E:\\Mixed\\case\\FILE.TXT");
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
        CStr path(c.path);
        CStr before(c.path);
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

namespace {

// Makes and enters directories below the working directory, one component at
// a time (so no name handed to the host grows with the depth), until the
// working directory's host path below `root` is `below` characters long.
bool DescendUntil(const std::string& root, size_t below) {
    for (int n = 0;; ++n) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        const size_t have = std::strlen(cwd) - root.size();
        if (have >= below) return true;
        // "/" and the component; the last one takes what is left.
        size_t len = below - have - 1;
        if (len > 60) len = 60;
        if (len == 0) len = 1;
        std::string component = "Deep-" + std::to_string(n) + "-";
        component.resize(len, 'x');
        component.resize(len);
        if (mkdir(component.c_str(), 0755) != 0 || chdir(component.c_str()) != 0) return false;
    }
}

// "\" and the working directory below root with "\" between and after its
// components: the whole directory that a relative name lies in.
std::string WholeDosDirectory(const std::string& root) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "?";
    std::string d = std::string(cwd).substr(root == "/" ? 0 : root.size());
    for (char& c : d) c = c == '/' ? '\\' : c;
    return d + "\\";
}

}  // namespace

// A working directory whose DOS form is longer than 255 characters: Dir is
// the first characters of the directory the name lies in, cut at its
// capacity like any other part, never an ancestor's directory (which a
// directory read through a cut "X:\DIR" text would give). Each row runs in a
// child process of its own, since it changes the working directory.
class SplitDeepTest : public TempDirTest {};

TEST_F(SplitDeepTest, ADeepWorkingDirectoryIsCutAtTheEndOfDir) {
    struct Case {
        bool ownDrive;  // E rooted at a directory of the row, else C at the host's root
        size_t depth;   // characters of the working directory below the root (at least, on C)
        uint16_t dirCap;
    } cases[] = {
        {true, 251, 255},  // "\DIR\" is 253 characters: the whole directory
        {true, 252, 255},  // "E:\DIR" fills 255 characters, no room for the last "\"
        {true, 253, 255},  // "\DIR\" is exactly 255 characters
        {true, 254, 255},  // the last "\" is cut
        {true, 300, 255}, {true, 500, 255}, {true, 500, 100},
        {false, 300, 255}, {false, 500, 255},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ownDrive ? "E" : "C") + " " + std::to_string(c.depth) + " cap " +
                     std::to_string(c.dirCap));
        const std::string rowDir = Path("row" + std::to_string(row++));
        ASSERT_EQ(mkdir(rowDir.c_str(), 0755), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            std::string report;
            auto check = [&report](const std::string& what, const std::string& got,
                                   const std::string& want) {
                if (got != want) report += what + ": got '" + got + "', want '" + want + "'\n";
            };
            const std::string root = c.ownDrive ? rowDir : "/";
            if (c.ownDrive) host::SetDrive('E', {root, std::nullopt});
            if (chdir(rowDir.c_str()) != 0 || !DescendUntil(c.ownDrive ? root : "", c.depth)) {
                report = "cannot descend";
            } else {
                const std::string whole = WholeDosDirectory(root);
                if (whole.size() < c.depth + 1) report += "directory only " + std::to_string(whole.size());
                const std::string want = whole.substr(0, c.dirCap);
                const char letter = c.ownDrive ? 'E' : 'C';
                // Relative names in the current directory, with and without
                // the drive letter, and one whose directory part is dropped.
                for (const char* path : {"notes.tar.gz", c.ownDrive ? "e:notes.tar.gz" : "c:notes.tar.gz",
                                         "sub\\notes.tar.gz"}) {
                    uint8_t dir[256], name[256], ext[256];
                    char drive = 0;
                    CStr p(path);
                    SEPARATEFILENAME(p.get(), &drive, dir, c.dirCap, name, 255, ext, 255);
                    check(std::string(path) + " drive", std::string(1, drive), std::string(1, letter));
                    check(std::string(path) + " dir", ToString(dir), want);
                    check(std::string(path) + " name", ToString(name), "NOTESTAR");
                    check(std::string(path) + " ext", ToString(ext), "GZ");
                }
            }
            (void)!write(fds[1], report.data(), report.size());
            _exit(0);
        }
        close(fds[1]);
        std::string report;
        char buf[512];
        for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(got));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(report, "");
    }
}

}  // namespace
}  // namespace kestravo
