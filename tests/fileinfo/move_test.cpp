// SPDX-License-Identifier: MIT
// RENAMEFILE erases only what it copied: within one file system the file is
// renamed (nothing is copied, nothing can be lost); otherwise the source is
// erased only when it is still the very file that was read, unchanged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileinfo_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "kestravo.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Exists;
using testing::FaultInjector;
using testing::HostEntry;
using testing::HostStateOf;
using testing::Injection;
using testing::RandomBytes;
using testing::ReadFile;
using testing::SetMtime;
using testing::StatOf;
using testing::WriteFile;

uint8_t Move(const std::string& from, const std::string& to) {
    return RENAMEFILE(CStr(from).get(), CStr(to).get());
}

std::string StoredAttributes(const std::string& path) {
    char value[64];
    ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

void Append(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

class MoveTest : public testing::FileInfoDirTest {
protected:
    // A source with bytes, a time with nanoseconds, and, when asked, the
    // read-only and hidden attributes.
    void MakeSource(const std::string& name, const std::string& contents, bool readOnlyHidden) {
        WriteFile(Path(name), contents);
        if (readOnlyHidden) {
            FILEINFO info = InfoOf(name);
            info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
            ASSERT_EQ(SetFileInfo(info), RC_OK);
        }
        SetMtime(Path(name), testing::LocalSeconds(2021, 11, 7, 1, 30, 1), 987654321);
    }
};

// Within one file system the move is a rename: the destination is the
// source's own inode, with its bytes, mode, stored attributes and time to
// the nanosecond, over a missing destination, an existing one, a read-only
// one, and one found under another letter case.
TEST_F(MoveTest, WithinOneFileSystemTheFileItselfIsMoved) {
    struct Case {
        const char* what;
        bool readOnlyHidden;
        const char* existing;  // a destination that is there, on the host
        bool existingReadOnly;
        const char* to;        // the name given
    } cases[] = {
        {"to a new name", false, nullptr, false, "new.txt"},
        {"read-only and hidden", true, nullptr, false, "new.txt"},
        {"over an existing file", false, "old.txt", false, "old.txt"},
        {"over a read-only file", true, "old.txt", true, "old.txt"},
        {"over a file found in another case", false, "Old.Txt", false, "OLD.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string contents = RandomBytes(20000, 5) + c.what;
        MakeSource("src.txt", contents, c.readOnlyHidden);
        const std::string landed = c.existing != nullptr ? c.existing : c.to;
        if (c.existing != nullptr) {
            WriteFile(Path(c.existing), "what was there before");
            if (c.existingReadOnly) {
                ASSERT_EQ(chmod(Path(c.existing).c_str(), 0444), 0);
            }
        }
        const struct stat before = StatOf(Path("src.txt"));
        const std::string attributes = StoredAttributes(Path("src.txt"));

        ASSERT_EQ(Move("src.txt", c.to), RC_OK);

        EXPECT_FALSE(Exists(Path("src.txt")));
        const struct stat after = StatOf(Path(landed));
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(StoredAttributes(Path(landed)), attributes);
        EXPECT_TRUE(ReadFile(Path(landed)) == contents);
        EXPECT_EQ(State().PendingIoResult, 0);
        ASSERT_EQ(unlink(Path(landed).c_str()), 0);
    }
}

// Where a rename would end otherwise than the copy and the erase, the file
// is copied: a source with another link (that name keeps the old file), a
// destination that is a symbolic link (the copy writes through it) or that
// has another link (which sees the new contents).
TEST_F(MoveTest, WhereARenameWouldEndDifferentlyTheFileIsCopied) {
    const std::string contents = RandomBytes(12000, 9);
    {
        SCOPED_TRACE("a source with a second link");
        MakeSource("src.txt", contents, false);
        ASSERT_EQ(link(Path("src.txt").c_str(), Path("alias.txt").c_str()), 0);
        const ino_t inode = StatOf(Path("src.txt")).st_ino;
        ASSERT_EQ(Move("src.txt", "new.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path("src.txt")));
        EXPECT_NE(StatOf(Path("new.txt")).st_ino, inode);
        EXPECT_TRUE(ReadFile(Path("new.txt")) == contents);
        EXPECT_TRUE(ReadFile(Path("alias.txt")) == contents);
        EXPECT_EQ(StatOf(Path("alias.txt")).st_nlink, 1u);
        ASSERT_EQ(unlink(Path("new.txt").c_str()), 0);
        ASSERT_EQ(unlink(Path("alias.txt").c_str()), 0);
    }
    {
        SCOPED_TRACE("a destination that is a symbolic link");
        MakeSource("src.txt", contents, false);
        WriteFile(Path("target.txt"), "old");
        ASSERT_EQ(symlink("target.txt", Path("link.txt").c_str()), 0);
        ASSERT_EQ(Move("src.txt", "link.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path("src.txt")));
        struct stat st;
        ASSERT_EQ(lstat(Path("link.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(ReadFile(Path("target.txt")) == contents);
        ASSERT_EQ(unlink(Path("link.txt").c_str()), 0);
        ASSERT_EQ(unlink(Path("target.txt").c_str()), 0);
    }
    {
        SCOPED_TRACE("a destination with a second link");
        MakeSource("src.txt", contents, false);
        WriteFile(Path("old.txt"), "old");
        ASSERT_EQ(link(Path("old.txt").c_str(), Path("other.txt").c_str()), 0);
        ASSERT_EQ(Move("src.txt", "old.txt"), RC_OK);
        EXPECT_FALSE(Exists(Path("src.txt")));
        EXPECT_TRUE(ReadFile(Path("other.txt")) == contents);
        EXPECT_EQ(StatOf(Path("old.txt")).st_ino, StatOf(Path("other.txt")).st_ino);
    }
}

// A destination that is a directory, or not a regular file, is refused as
// the copy refuses it: the fatal error of the create, the source in place.
TEST_F(MoveTest, ADirectoryOrAFifoAsTheDestinationMovesNothing) {
    MakeSource("src.txt", "stays", false);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    for (const char* to : {"folder", "fifo"}) {
        SCOPED_TRACE(to);
        const auto before = testing::Snapshot(dir());
        EXPECT_EXIT(
            {
                alarm(10);
                Move("src.txt", to);
            },
            ::testing::ExitedWithCode(RC_ACCESSDENIED), testing::FatalLine(RC_ACCESSDENIED, site::kCopyCreateDest));
        EXPECT_EQ(testing::Changed(before, testing::Snapshot(dir()), {}), std::set<std::string>{});
    }
}

// Across file systems (here: every move made to copy), the source is erased
// only when it is still the file that was read and unchanged. Another
// process appends to it during the copy, saves a new file over it, changes
// its mode, or appends just before the erase: the source stays with all it
// now holds and the result is RC_SOURCECHANGED. Left alone, it is moved.
TEST_F(MoveTest, ASourceChangedWhileItIsCopiedIsKept) {
    const std::string contents = RandomBytes(30000, 13);
    const std::string path = Path("src.txt");
    const std::string newer = Path("newer.txt");
    struct Case {
        const char* what;
        Injection injection;
        std::string after;   // what the source holds afterwards ("" : gone)
        std::string copied;  // what the destination holds
    } cases[] = {
        {"appended during the copy", {HostEntry::CopyData, 1, false, 0, [path] { Append(path, "one more line\n"); }},
         contents + "one more line\n", contents + "one more line\n"},
        {"saved over during the copy",
         {HostEntry::CopyData, 1, false, 0,
          [path, newer] {
              WriteFile(newer, "the editor's version");
              if (rename(newer.c_str(), path.c_str()) != 0) ADD_FAILURE() << "rename";
          }},
         "the editor's version", contents},
        {"its mode changed during the copy", {HostEntry::CopyData, 1, false, 0, [path] { chmod(path.c_str(), 0600); }},
         contents, contents},
        {"appended after the copy, before the erase",
         {HostEntry::NamedState, 1, false, 0, [path] { Append(path, "late line\n"); }}, contents + "late line\n",
         contents},
        {"left alone", {HostEntry::CopyData, 0, false, 0, {}}, "", contents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSource("src.txt", contents, false);
        unlink(Path("dst.txt").c_str());
        FaultInjector::Install(c.injection);
        testing::MoveByCopyOnly();
        const uint8_t result = Move("src.txt", "dst.txt");
        host::ResetTable();
        if (c.after.empty()) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_EQ(result, RC_SOURCECHANGED);
            ASSERT_TRUE(Exists(path));
            EXPECT_TRUE(ReadFile(path) == c.after);
        }
        // The destination holds the bytes the copy read.
        EXPECT_TRUE(ReadFile(Path("dst.txt")) == c.copied);
        EXPECT_EQ(State().PendingIoResult, 0);
    }
}

// A log that another process keeps writing through its open descriptor,
// moved within one file system while it grows: every line ends up in the
// moved file, none is lost. (The figure: 200,000 lines.)
TEST_F(MoveTest, ALogThatGrowsWhileItIsMovedLosesNoLine) {
    constexpr int kLines = 200000;
    WriteFile(Path("app.log"), "");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string log = Path("app.log");
    pid_t writer = fork();
    if (writer == 0) {
        alarm(60);
        int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) _exit(20);
        char line[32];
        for (int i = 0; i < kLines; ++i) {
            if (i == 1000) (void)!write(ready[1], "r", 1);
            int n = std::snprintf(line, sizeof line, "line %d\n", i);
            if (write(fd, line, static_cast<size_t>(n)) != n) _exit(21);
        }
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);  // the writer is well under way
    EXPECT_EQ(Move("app.log", "moved.log"), RC_OK);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(Exists(log));
    const std::string moved = ReadFile(Path("moved.log"));
    size_t lines = 0;
    for (char ch : moved) lines += ch == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(kLines));
}

// Across file systems (the destination on a tmpfs in a private mount
// namespace), with real processes beside the moves:
// - a log that a writer appends to line by line, opening it anew for each
//   line (as a shell's >> does), moved again and again to new names while
//   it grows: every line ends up in one of the moved files or in the log;
// - a file an editor saves over again and again (a new file renamed over
//   it): every move takes one whole version or keeps the source, and the
//   editor's last version is never lost.
// (A writer that keeps one descriptor open and goes on writing after a
// move has finished writes into a file that no name reaches any more; as
// with mv across file systems, that cannot be told from outside.)
TEST_F(MoveTest, AcrossFileSystemsAGrowingOrResavedSourceLosesNothing) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    const std::string here = dir();
    const std::string other = Path("other");
    const std::string log = Path("app.log");
    const std::string doc = Path("doc.txt");
    const std::string temp = Path("doc.tmp");
    int status = testing::InChild([&] {
        testing::MountSmallTmpfs(other, "256m");
        constexpr int kLines = 30000;
        testing::WriteFile(log, "");
        pid_t writer = fork();
        if (writer == 0) {
            char line[32];
            for (int i = 0; i < kLines; ++i) {
                int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
                int n = std::snprintf(line, sizeof line, "line %d\n", i);
                if (fd < 0 || write(fd, line, static_cast<size_t>(n)) != n) _exit(21);
                close(fd);
            }
            _exit(0);
        }
        int logMoves = 0;
        int logKept = 0;
        int writerStatus = 0;
        for (int attempt = 0; waitpid(writer, &writerStatus, WNOHANG) == 0; ++attempt) {
            const uint8_t code = Move("app.log", "other\\app." + std::to_string(attempt));
            if (code == RC_OK) {
                ++logMoves;
            } else if (code == RC_SOURCECHANGED) {
                ++logKept;
            } else if (code != RC_FILENOTFOUND) {
                return 30;
            }
        }
        if (!WIFEXITED(writerStatus) || WEXITSTATUS(writerStatus) != 0) return 31;
        std::vector<bool> seen(kLines, false);
        auto note = [&](const std::string& text) {
            for (size_t at = 0; (at = text.find("line ", at)) != std::string::npos; at += 5) {
                int i = std::atoi(text.c_str() + at + 5);
                if (i >= 0 && i < kLines) seen[static_cast<size_t>(i)] = true;
            }
        };
        for (const std::string& name : testing::Listing(other)) note(ReadFile(other + "/" + name));
        for (const std::string& name : testing::Listing(here)) {
            if (name == "app.log" || name.rfind(".kestravo-", 0) == 0) note(ReadFile(here + "/" + name));
        }
        for (int i = 0; i < kLines; ++i) {
            if (!seen[static_cast<size_t>(i)]) {
                std::printf("line %d was lost\n", i);
                std::fflush(stdout);
                return 32;
            }
        }

        // The document, saved over 2000 times while it is moved again and again.
        constexpr int kVersions = 2000;
        testing::WriteFile(doc, "version 0\n");
        pid_t editor = fork();
        if (editor == 0) {
            for (int v = 1; v <= kVersions; ++v) {
                testing::WriteFile(temp, "version " + std::to_string(v) + "\n" + std::string(4096, 'x'));
                if (rename(temp.c_str(), doc.c_str()) != 0) _exit(22);
            }
            _exit(0);
        }
        int moves = 0;
        int kept = 0;
        int editorStatus = 0;
        while (waitpid(editor, &editorStatus, WNOHANG) == 0) {
            const uint8_t code = Move("doc.txt", "other\\doc.txt");
            if (code == RC_OK) {
                ++moves;
            } else if (code == RC_SOURCECHANGED) {
                ++kept;
            } else if (code != RC_FILENOTFOUND) {
                return 35;
            }
        }
        if (!WIFEXITED(editorStatus) || WEXITSTATUS(editorStatus) != 0) return 36;
        const std::string last = "version " + std::to_string(kVersions) + "\n";
        const bool atSource = testing::Exists(doc) && ReadFile(doc).rfind(last, 0) == 0;
        const bool atDestination = ReadFile(other + "/doc.txt").rfind(last, 0) == 0;
        if (!atSource && !atDestination) return 37;
        int asides = 0;
        for (const std::string& name : testing::Listing(here)) asides += name.rfind(".kestravo-", 0) == 0;
        std::printf("[  ROUNDS  ] log of %d lines: %d moves, %d kept sources, no line lost; document: %d moves and "
                    "%d kept sources while %d versions were saved, the last one kept; %d files set aside\n",
                    kLines, logMoves, logKept, moves, kept, kVersions, asides);
        std::fflush(stdout);
        return 0;
    });
    if (testing::Skipped(status)) GTEST_SKIP() << "no private tmpfs (a second file system) on this machine";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}


// Two processes move two files onto one name on another file system (a
// tmpfs) at the same moment, round after round. Each copy is made aside and
// renamed into place whole, so the destination is always one whole file,
// the one or the other, never a mix; a source is erased only while its own
// copy is the destination (RC_OK), and kept otherwise (RC_SOURCECHANGED),
// as it was. No private copy is left behind.
TEST_F(MoveTest, TwoMovesOntoOneNameOnAnotherFileSystemLeaveOneWholeFile) {
    char shm[] = "/dev/shm/kestravo-move.XXXXXX";
    if (mkdtemp(shm) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const std::string other = shm;
    if (StatOf(other).st_dev == StatOf(dir()).st_dev) {
        rmdir(shm);
        GTEST_SKIP() << "/dev/shm is the file system of " << dir();
    }
    const std::string a = RandomBytes(8 << 20, 61);
    const std::string b = RandomBytes(8 << 20, 62);
    const std::string target = other + "/t.bin";
    int mixed = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteFile(Path("a.bin"), a);
        WriteFile(Path("b.bin"), b);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t movers[2];
        const char* sources[2] = {"a.bin", "b.bin"};
        for (int i = 0; i < 2; ++i) {
            movers[i] = fork();
            if (movers[i] == 0) {
                alarm(60);
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0) _exit(100);  // both start at the close
                _exit(Move(sources[i], target));
            }
        }
        close(go[0]);
        close(go[1]);
        int codes[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(movers[i], &status, 0), movers[i]);
            ASSERT_TRUE(WIFEXITED(status));
            codes[i] = WEXITSTATUS(status);
        }
        const std::string there = ReadFile(target);
        const bool isA = there == a;
        const bool isB = there == b;
        mixed += !isA && !isB;
        EXPECT_TRUE(isA || isB) << "the destination is neither file whole (" << there.size() << " bytes)";
        for (int i = 0; i < 2; ++i) {
            const std::string path = Path(sources[i]);
            ASSERT_TRUE(codes[i] == RC_OK || codes[i] == RC_SOURCECHANGED) << codes[i];
            // Erased only after its own copy was in place; kept whole otherwise.
            EXPECT_EQ(Exists(path), codes[i] == RC_SOURCECHANGED) << sources[i];
            if (Exists(path)) {
                EXPECT_TRUE(ReadFile(path) == (i == 0 ? a : b)) << sources[i];
            }
        }
        // A source whose copy is not the destination at the end was kept,
        // unless the other move put its copy over it afterwards, as one move
        // after the other would.
        EXPECT_TRUE(Exists(Path("a.bin")) || Exists(Path("b.bin")) || isA || isB);
        EXPECT_EQ(testing::Listing(other), std::vector<std::string>{"t.bin"});
        unlink(Path("a.bin").c_str());
        unlink(Path("b.bin").c_str());
        unlink(target.c_str());
    }
    rmdir(shm);
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace kestravo
