// SPDX-License-Identifier: MIT
// The move's cases that only POSIX has: other processes forked beside it
// writing, saving over and moving the same files, a second file system
// (a tmpfs in a private mount namespace, /dev/shm).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fileinfo_support.h"
#include "frame/library_state.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::Exists;
using testing::MoveTest;
using testing::RandomBytes;
using testing::ReadFile;
using testing::StatOf;
using testing::WriteFile;

uint8_t Move(const std::string& from, const std::string& to) {
    return RENAMEFILE(CStr(from).get(), CStr(to).get());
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
    // Moves `from` to the name `to` gives for each attempt, again and again
    // while `changer` runs: how many moves were made and how many kept
    // their source; odd when a move answered anything else but "not found".
    struct Rounds {
        int moves = 0;
        int kept = 0;
        int status = 0;
        bool odd = false;
    };
    auto moveWhile = [](pid_t changer, const std::string& from, const std::function<std::string(int)>& to) {
        Rounds r;
        for (int attempt = 0; waitpid(changer, &r.status, WNOHANG) == 0; ++attempt) {
            const uint8_t code = Move(from, to(attempt));
            if (code == RC_OK) {
                ++r.moves;
            } else if (code == RC_SOURCECHANGED) {
                ++r.kept;
            } else if (code != RC_FILENOTFOUND) {
                r.odd = true;
                break;
            }
        }
        return r;
    };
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
        const Rounds logRounds =
            moveWhile(writer, "app.log", [](int attempt) { return "other\\app." + std::to_string(attempt); });
        if (logRounds.odd) return 30;
        if (!WIFEXITED(logRounds.status) || WEXITSTATUS(logRounds.status) != 0) return 31;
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
        const Rounds docRounds = moveWhile(editor, "doc.txt", [](int) { return std::string("other\\doc.txt"); });
        if (docRounds.odd) return 35;
        if (!WIFEXITED(docRounds.status) || WEXITSTATUS(docRounds.status) != 0) return 36;
        const std::string last = "version " + std::to_string(kVersions) + "\n";
        const bool atSource = testing::Exists(doc) && ReadFile(doc).rfind(last, 0) == 0;
        const bool atDestination = ReadFile(other + "/doc.txt").rfind(last, 0) == 0;
        if (!atSource && !atDestination) return 37;
        int asides = 0;
        for (const std::string& name : testing::Listing(here)) asides += name.rfind(".kestravo-", 0) == 0;
        std::printf("[  ROUNDS  ] log of %d lines: %d moves, %d kept sources, no line lost; document: %d moves and "
                    "%d kept sources while %d versions were saved, the last one kept; %d files set aside\n",
                    kLines, logRounds.moves, logRounds.kept, docRounds.moves, docRounds.kept, kVersions, asides);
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
