// SPDX-License-Identifier: MIT
// SEPARATEFILENAME in a working directory deeper than a DOS name: each row in
// a forked child of its own, on the POSIX drive table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "host/common/drives.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::TempDirTest;
using testing::ToString;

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
