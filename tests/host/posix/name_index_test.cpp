// SPDX-License-Identifier: MIT
// The name index answers every case-insensitive lookup as a fresh read of the
// directory would, whatever changed the directory since it was read: another
// process, the caller's own system calls, another name of the directory, the
// directory's replacement, a fork, a lost notification queue, the watch
// limit, the bounds on what it keeps. Fresh() below reads the directory
// itself, independently of the library, and is the reference.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/errno_map.h"
#include "host/host.h"
#include "host/posix/name_index.h"
#include "host/names.h"
#include "host/operation_scope.h"
#include "host/posix/ops.h"
#include "host/posix/system_calls.h"
#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using host::Lookup;
namespace index = host::name_index;

struct Answer {
    Lookup result;
    std::string match;  // the spelling found, when Found
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    static const char* const kNames[] = {"Found", "Missing", "NoDirectory"};
    return out << kNames[static_cast<int>(a.result)] << " " << a.match;
}

char TestFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The reference: read the whole directory now; of the names equal to name
// when A..Z and a..z are taken as one, the first in byte order.
Answer Fresh(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {errno == ENOENT || errno == ENOTDIR ? Lookup::NoDirectory : Lookup::Missing, ""};
    Answer best{Lookup::Missing, ""};
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (entry.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = TestFold(entry[i]) == TestFold(name[i]);
        if (same && (best.result != Lookup::Found || entry < best.match)) best = {Lookup::Found, entry};
    }
    closedir(d);
    return best;
}

Answer Indexed(const std::string& dir, const std::string& name) {
    std::string match;
    Lookup result = host::FindIgnoringCase(dir, nullptr, name, match);
    return {result, result == Lookup::Found ? match : ""};
}

// What a host entry that starts with a stat of the name (NamedState here)
// reaches for dir/name, told by raw system calls: the exact spelling when a
// stat of it succeeds or fails otherwise than ENOENT, else the first case
// variant a fresh read finds.
struct Reached {
    uint16_t code;
    uint64_t inode;
    bool operator==(const Reached&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reached& r) { return out << "code " << r.code << " inode " << r.inode; }

Reached Reference(const std::string& dir, const std::string& name) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0) return {0, st.st_ino};
    if (errno != ENOENT) return {host::DosCodeFromErrno(errno), 0};
    const Answer fresh = Fresh(dir, name);
    if (fresh.result == Lookup::NoDirectory) return {RC_PATHNOTFOUND, 0};
    if (fresh.result != Lookup::Found) return {RC_FILENOTFOUND, 0};
    if (stat((dir + "/" + fresh.match).c_str(), &st) != 0) return {host::DosCodeFromErrno(errno), 0};
    return {0, st.st_ino};
}

// The same through the host table, which may answer a name the index knows
// to be missing without trying it.
Reached ThroughHost(const std::string& dir, const std::string& name) {
    host::FileState state{};
    const uint16_t code = host::Table().NamedState((dir + "/" + name).c_str(), &state);
    return {code, code == 0 ? state.inode : 0};
}

// The index reads a directory in at the third lookup in it.
void Keep(const std::string& dir) {
    for (int i = 0; i < 3; ++i) (void)Indexed(dir, "KEEP-ME");
}

// Waits until the coarse clock, which stamps a directory's status changes,
// has moved past the status change time of path.
void ClockPast(const std::string& path) {
    const struct stat st = testing::StatOf(path);
    for (int i = 0; i < 1000; ++i) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
            return;
        }
        usleep(1000);
    }
}

void Touch(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// Runs change in a child process (raw system calls only) and waits for it.
void InOtherProcess(const std::function<void()>& change) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class NameIndexTest : public testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        index::SetEnabled(true);
        index::SetLimits(index::DefaultLimits());
    }
    void TearDown() override {
        index::SetLimits(index::DefaultLimits());
        index::SetKernelFoldsTest(nullptr);
        index::SetEnabled(true);
        TempDirTest::TearDown();
    }

    // A directory of `entries` files, mixed case, read into the index.
    std::string BigDir(const std::string& name, size_t entries = 500) {
        std::string dir = Path(name);
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (size_t i = 0; i < entries; ++i) Touch(dir + "/Filler" + std::to_string(i) + ".Dat");
        return dir;
    }

    // A kept directory, unchanged, brought to where its lookups no longer
    // ask the notification queue: the lookup after one that saw its status
    // change time unchanged, once the clock has moved past that time.
    void Settle(const std::string& dir) {
        ClockPast(dir);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(ThroughHost(dir, "never-there"), Reference(dir, "never-there"));
        const uint64_t settled = index::ReadCounters().settledAnswers;
        ASSERT_EQ(ThroughHost(dir, "never-there"), Reference(dir, "never-there"));
        ASSERT_EQ(index::ReadCounters().settledAnswers, settled + 1) << "the directory did not settle";
    }

    // Every name of `names`, as given, upper-cased and lower-cased, answers
    // as a fresh read does.
    void ExpectFresh(const std::string& dir, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            std::string upper = name, lower = name;
            for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            for (char& c : lower) c = TestFold(c);
            for (const std::string& spelling : {name, upper, lower}) {
                EXPECT_EQ(Indexed(dir, spelling), Fresh(dir, spelling)) << dir << " / " << spelling;
                EXPECT_EQ(ThroughHost(dir, spelling), Reference(dir, spelling)) << dir << " / " << spelling;
            }
        }
    }
};

// Each change, made after the directory was read into the index, shows at
// the next lookup: right after the read, and once lookups in the unchanged
// directory no longer ask the queue.
TEST_F(NameIndexTest, EveryChangeShowsAtTheNextLookup) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> change;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"another process creates under another case",
         [](const std::string& dir) { InOtherProcess([&] { Touch(dir + "/REPORT.TXT"); }); },
         {"report.txt"}},
        {"another process renames into another case",
         [](const std::string& dir) {
             Touch(dir + "/memo.txt");
             ASSERT_EQ(Indexed(dir, "MEMO.TXT").result, Lookup::Found);
             InOtherProcess([&] { (void)rename((dir + "/memo.txt").c_str(), (dir + "/Memo.Txt").c_str()); });
         },
         {"memo.txt", "Memo.Txt"}},
        {"another process erases one of two spellings",
         [](const std::string& dir) {
             Touch(dir + "/Twin");
             Touch(dir + "/TWIN");
             ASSERT_EQ(Indexed(dir, "twin").match, "TWIN");
             InOtherProcess([&] { (void)unlink((dir + "/TWIN").c_str()); });
         },
         {"twin"}},
        {"the caller's own open and unlink",
         [](const std::string& dir) {
             Touch(dir + "/Gone.txt");
             ASSERT_EQ(Indexed(dir, "GONE.TXT").result, Lookup::Found);
             ASSERT_EQ(unlink((dir + "/Gone.txt").c_str()), 0);
             Touch(dir + "/NEW.txt");
         },
         {"gone.txt", "new.txt"}},
        {"a directory made and one removed",
         [](const std::string& dir) {
             ASSERT_EQ(mkdir((dir + "/SubDir").c_str(), 0755), 0);
             ASSERT_EQ(rmdir((dir + "/Old").c_str()), 0);
         },
         {"subdir", "old"}},
        {"a hard link and a symbolic link",
         [](const std::string& dir) {
             ASSERT_EQ(link((dir + "/Filler1.Dat").c_str(), (dir + "/HARD.lnk").c_str()), 0);
             ASSERT_EQ(symlink("nowhere", (dir + "/Dangling").c_str()), 0);
         },
         {"hard.lnk", "dangling"}},
        {"the directory renamed away and replaced by another",
         [](const std::string& dir) {
             ASSERT_EQ(rename(dir.c_str(), (dir + ".away").c_str()), 0);
             ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
             Touch(dir + "/filler1.dat");
             Touch(dir + "/Other");
         },
         {"Filler1.Dat", "other", "filler2.dat"}},
        {"the directory removed",
         [](const std::string& dir) {
             std::filesystem::remove_all(dir);
         },
         {"filler1.dat"}},
        {"a change through a symbolic link to the directory",
         [](const std::string& dir) {
             std::string link = dir + ".link";
             ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
             ASSERT_EQ(Indexed(link, "VIA.TXT").result, Lookup::Missing);
             Touch(link + "/Via.txt");
             ASSERT_EQ(unlink((link + "/Filler3.Dat").c_str()), 0);
         },
         {"via.txt", "filler3.dat"}},
    };
    int n = 0;
    for (const bool settled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (settled ? ", settled" : ""));
            std::string dir = BigDir("case" + std::to_string(n++));
            ASSERT_EQ(mkdir((dir + "/Old").c_str(), 0755), 0);
            // Read into the index, and the names to be checked looked up once.
            Keep(dir);
            ASSERT_EQ(Indexed(dir, "FILLER1.DAT"), (Answer{Lookup::Found, "Filler1.Dat"}));
            ExpectFresh(dir, c.names);
            if (settled) Settle(dir);
            uint64_t builds = index::ReadCounters().builds;
            c.change(dir);
            ExpectFresh(dir, c.names);
            ExpectFresh(dir, {"filler7.dat", "nothing"});
            if (std::string(c.what).find("directory r") == std::string::npos) {
                // The same directory: answered from what was kept, not read again.
                EXPECT_EQ(index::ReadCounters().builds, builds);
            }
        }
    }
}

// Another process creates and erases names one after the other in a
// directory whose lookups had stopped asking the queue; after each change
// (told through a pipe once the change's system call has returned), the
// name is found, its erased predecessor is not, and the directory settles
// again in between.
TEST_F(NameIndexTest, ASettledDirectorySeesEachChangeOfAnotherProcess) {
    const std::string dir = BigDir("writer", 200);
    Keep(dir);
    Settle(dir);
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    constexpr int kChanges = 40;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(toParent[0]);
        close(toChild[1]);
        for (int i = 0; i < kChanges; ++i) {
            char go;
            if (read(toChild[0], &go, 1) != 1) _exit(1);
            Touch(dir + "/New" + std::to_string(i));
            if (i > 0) (void)unlink((dir + "/New" + std::to_string(i - 1)).c_str());
            if (write(toParent[1], "d", 1) != 1) _exit(1);
        }
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    const uint64_t settledBefore = index::ReadCounters().settledAnswers;
    for (int i = 0; i < kChanges; ++i) {
        SCOPED_TRACE(i);
        // Every other round, the directory settles before the change.
        if (i % 2 == 1) {
            ClockPast(dir);
            for (int k = 0; k < 3; ++k) (void)ThroughHost(dir, "never-there");
        }
        ASSERT_EQ(write(toChild[1], "g", 1), 1);
        char done;
        ASSERT_EQ(read(toParent[0], &done, 1), 1);
        const std::string now = "NEW" + std::to_string(i);
        const std::string before = "new" + std::to_string(i - 1);
        EXPECT_EQ(ThroughHost(dir, now), Reference(dir, now));
        EXPECT_NE(ThroughHost(dir, now).code, RC_FILENOTFOUND);
        if (i > 0) {
            EXPECT_EQ(ThroughHost(dir, before), (Reached{RC_FILENOTFOUND, 0}));
        }
    }
    close(toChild[1]);
    close(toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(index::ReadCounters().settledAnswers, settledBefore) << "the directory never settled";
}

// A clock that cannot be read leaves every lookup asking the queue, and the
// answers as they are.
TEST_F(NameIndexTest, WithoutTheClockNoDirectorySettles) {
    const std::string dir = BigDir("noclock", 50);
    Keep(dir);
    host::SystemCalls& calls = host::System();
    const host::SystemCalls saved = calls;
    calls.CoarseClock = [](int64_t*) { return EINVAL; };
    ClockPast(dir);
    const uint64_t settled = index::ReadCounters().settledAnswers;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ThroughHost(dir, "absent"), Reference(dir, "absent"));
    InOtherProcess([&] { Touch(dir + "/ABSENT"); });
    EXPECT_EQ(ThroughHost(dir, "absent"), Reference(dir, "absent"));
    calls = saved;
    EXPECT_EQ(index::ReadCounters().settledAnswers, settled);
}

// Names whose directories differ in case too: each directory on the way is
// looked up in the index of its parent, and a change of any of them by
// another process shows at the next resolution.
TEST_F(NameIndexTest, DirectoriesOnTheWayAreLookedUpAfreshToo) {
    std::string outer = BigDir("Outer", 300);
    ASSERT_EQ(mkdir((outer + "/Inner").c_str(), 0755), 0);
    Touch(outer + "/Inner/Leaf.txt");
    const std::string name = Path("OUTER/INNER/LEAF.TXT");
    for (int i = 0; i < 2; ++i) {
        host::HostPath found = host::ResolveHostPath(name);
        ASSERT_EQ(found.code, 0);
        EXPECT_TRUE(found.exists);
        EXPECT_EQ(found.path, outer + "/Inner/Leaf.txt");
    }
    // Another directory in another case takes the middle one's place: the
    // first in byte order is "INNER" (the old one, renamed), then "inner".
    InOtherProcess([&] {
        (void)rename((outer + "/Inner").c_str(), (outer + "/iNNER").c_str());
        (void)mkdir((outer + "/inner").c_str(), 0755);
        Touch(outer + "/inner/LEAF.txt");
    });
    host::HostPath found = host::ResolveHostPath(name);
    ASSERT_EQ(found.code, 0);
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.path, outer + "/iNNER/Leaf.txt");
    InOtherProcess([&] { (void)std::filesystem::remove_all(outer + "/iNNER"); });
    found = host::ResolveHostPath(name);
    ASSERT_EQ(found.code, 0);
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.path, outer + "/inner/LEAF.txt");
    InOtherProcess([&] { (void)std::filesystem::remove_all(outer + "/inner"); });
    EXPECT_EQ(host::ResolveHostPath(name).code, RC_PATHNOTFOUND);
}

// Through a bind mount (needs the right to mount; skipped otherwise): the
// index keys by the directory itself, so a change through the other name is
// a change of the one kept.
TEST_F(NameIndexTest, AChangeThroughABindMountShows) {
    std::string dir = BigDir("orig");
    std::string other = Path("bound");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    if (mount(dir.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    ExpectFresh(dir, {"bound.txt"});
    Touch(other + "/BOUND.TXT");
    ExpectFresh(dir, {"bound.txt"});
    ExpectFresh(other, {"bound.txt"});
    EXPECT_EQ(umount(other.c_str()), 0);
}

// A forked child starts with an index of its own and never reads its
// parent's queue; changes on both sides show on both sides.
TEST_F(NameIndexTest, AForkWithChangesOnBothSides) {
    std::string dir = BigDir("forked");
    Keep(dir);
    ASSERT_EQ(Indexed(dir, "FROMCHILD").result, Lookup::Missing);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes say which check failed.
        char byte;
        std::string match;
        if (host::FindIgnoringCase(dir, nullptr, "FROMCHILD", match) != Lookup::Missing) _exit(10);
        Touch(dir + "/FromChild");
        if (host::FindIgnoringCase(dir, nullptr, "FROMCHILD", match) != Lookup::Found || match != "FromChild") {
            _exit(11);
        }
        if (write(toParent[1], "c", 1) != 1 || read(toChild[0], &byte, 1) != 1) _exit(12);
        // The parent has made its file and read its queue meanwhile.
        if (host::FindIgnoringCase(dir, nullptr, "fromparent", match) != Lookup::Found || match != "FromParent") {
            _exit(13);
        }
        if (unlink((dir + "/FromChild").c_str()) != 0) _exit(14);
        _exit(0);
    }
    // Only the child holds these ends now: a child that ends early is seen
    // as the end of the pipe, not waited for.
    close(toParent[1]);
    close(toChild[0]);
    char byte;
    ASSERT_EQ(read(toParent[0], &byte, 1), 1) << "the child ended early";
    ExpectFresh(dir, {"fromchild"});
    Touch(dir + "/FromParent");
    ExpectFresh(dir, {"fromparent"});
    ASSERT_EQ(write(toChild[1], "p", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectFresh(dir, {"fromchild", "fromparent"});
    close(toChild[1]);
    close(toParent[0]);
}

// More events than the kernel queues: the queue overflows, the index drops
// all it kept and reads the directory afresh.
TEST_F(NameIndexTest, AQueueOverflowDropsEverything) {
    size_t queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued > 200000) GTEST_SKIP() << "the queue holds " << queued << " events";
    std::string dir = BigDir("flood");
    Touch(dir + "/flip");
    Keep(dir);
    ASSERT_EQ(Indexed(dir, "FLIP").result, Lookup::Found);
    uint64_t overflows = index::ReadCounters().overflows;
    // Two events a rename: more than the queue holds, and an odd count, so
    // that the file ends as "flop".
    const std::string flip = dir + "/flip", flop = dir + "/flop";
    for (size_t i = 0; i < queued / 2 + 101; ++i) {
        ASSERT_EQ(rename((i % 2 == 0 ? flip : flop).c_str(), (i % 2 == 0 ? flop : flip).c_str()), 0);
    }
    Touch(dir + "/LAST");
    ExpectFresh(dir, {"flip", "flop", "last"});
    EXPECT_GT(index::ReadCounters().overflows, overflows);
}

// The watch limit: with room for one watch (and for none) every lookup is
// still answered as a fresh read answers it.
TEST_F(NameIndexTest, TheWatchLimitFallsBackToReadingOrProbing) {
    std::string a = BigDir("a", 2000), b = BigDir("b", 2000);
    for (size_t watches : {size_t{1}, size_t{0}}) {
        SCOPED_TRACE(watches);
        index::SetLimits({.directories = 64, .entries = 1 << 20, .watches = watches});
        for (int round = 0; round < 3; ++round) {
            std::string leaf = "Round" + std::to_string(round) + "w" + std::to_string(watches);
            ExpectFresh(a, {leaf, "filler5.dat"});
            ExpectFresh(b, {leaf, "ab"});
            Touch(a + "/" + leaf);
            Touch(b + "/AB");
            ExpectFresh(a, {leaf});
            ExpectFresh(b, {leaf, "ab"});
            ASSERT_EQ(unlink((b + "/AB").c_str()), 0);
        }
        index::Counters c = index::ReadCounters();
        EXPECT_LE(c.directories, watches);
        EXPECT_GT(c.watchRefusals, 0u);
    }
    // With no watch, the short names were probed spelling by spelling.
    EXPECT_GT(index::ReadCounters().probeAnswers, 0u);
}

// The bounds: a directory with more names than the index keeps is not kept
// (and is answered all the same); one that grows past it is dropped; the
// least recently used directories go first.
TEST_F(NameIndexTest, MemoryIsBounded) {
    index::SetLimits({.directories = 2, .entries = 300, .watches = SIZE_MAX});
    std::string big = BigDir("big", 400), small = BigDir("small", 100);
    ExpectFresh(big, {"filler1.dat", "none"});
    EXPECT_EQ(index::ReadCounters().directories, 0u);
    ExpectFresh(small, {"filler1.dat", "none"});
    EXPECT_EQ(index::ReadCounters().directories, 1u);
    for (int i = 0; i < 250; ++i) Touch(small + "/grown" + std::to_string(i));
    ExpectFresh(small, {"GROWN249", "none"});
    EXPECT_LE(index::ReadCounters().entries, 300u);
    std::string d1 = BigDir("d1", 10), d2 = BigDir("d2", 10), d3 = BigDir("d3", 10);
    for (const std::string& d : {d1, d2, d3}) ExpectFresh(d, {"filler1.dat"});
    EXPECT_EQ(index::ReadCounters().directories, 2u);
    Touch(d1 + "/LATE");
    ExpectFresh(d1, {"late"});
}

// The caller closing the index's descriptor by mistake, even when the number
// is given to a file of its own: the index never reads that file and starts
// afresh.
TEST_F(NameIndexTest, TheQueueDescriptorIsGuarded) {
    std::string dir = BigDir("guarded");
    Keep(dir);
    ASSERT_EQ(Indexed(dir, "X").result, Lookup::Missing);
    const int queue = index::Descriptor();
    ASSERT_GE(queue, host::kFirstFileHandle);
    // No DOS handle reaches it.
    uint8_t buffer[16];
    size_t done = 0;
    EXPECT_EQ(host::Table().Read(static_cast<uint16_t>(queue), buffer, sizeof buffer, &done),
              RC_INVALIDHANDLE);
    EXPECT_EQ(host::Table().Close(static_cast<uint16_t>(queue)), RC_INVALIDHANDLE);
    // A raw close, and the number reused by a file with bytes to read.
    ASSERT_EQ(close(queue), 0);
    testing::WriteFile(Path("data"), "0123456789");
    int file = open(Path("data").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    int fd = dup2(file, queue);
    ASSERT_EQ(fd, queue);
    close(file);
    Touch(dir + "/x");
    ExpectFresh(dir, {"x"});
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the index read from the caller's file";
    close(fd);
}

// The same for the descriptors that look most like the queue: a
// non-blocking pipe with bytes waiting (which answers FIONREAD) and
// another inotify queue of the caller's with an event waiting (an
// anonymous inode that answers FIONREAD). Neither is read, and a change
// made after the queue was lost still shows.
TEST_F(NameIndexTest, TheQueueDescriptorIsNotMistakenForLookalikes) {
    struct Impostor {
        const char* what;
        std::function<int(const std::string& dir)> make;  // the descriptor, with something to read
    };
    const Impostor impostors[] = {
        {"a non-blocking pipe",
         [](const std::string&) {
             int ends[2];
             if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0 || write(ends[1], "abcdef", 6) != 6) return -1;
             return ends[0];  // the write end stays open: the pipe keeps its bytes
         }},
        {"another inotify queue",
         [](const std::string& dir) {
             // On a directory of its own, so that only this event is queued.
             const std::string watched = dir + ".watched";
             int other = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
             if (other < 0 || mkdir(watched.c_str(), 0755) != 0 ||
                 inotify_add_watch(other, watched.c_str(), IN_CREATE) < 0) {
                 return -1;
             }
             Touch(watched + "/for-the-caller");
             return other;
         }},
    };
    int n = 0;
    for (const Impostor& impostor : impostors) {
        SCOPED_TRACE(impostor.what);
        std::string dir = BigDir("lookalike" + std::to_string(n++));
        Keep(dir);
        ASSERT_EQ(Indexed(dir, "LATE").result, Lookup::Missing);
        const int queue = index::Descriptor();
        ASSERT_GE(queue, host::kFirstFileHandle);
        const int made = impostor.make(dir);
        ASSERT_GE(made, 0) << std::strerror(errno);
        int waiting = 0;
        ASSERT_EQ(ioctl(made, FIONREAD, &waiting), 0);
        ASSERT_GT(waiting, 0);
        ASSERT_EQ(close(queue), 0);
        ASSERT_EQ(dup2(made, queue), queue);
        close(made);
        // Made while the index had no queue: only a fresh read sees it.
        Touch(dir + "/Late");
        ExpectFresh(dir, {"late", "none"});
        int left = 0;
        EXPECT_EQ(ioctl(queue, FIONREAD, &left), 0);
        EXPECT_EQ(left, waiting) << "the index read from the caller's descriptor";
        close(queue);
    }
}

// A missing name answered from a kept directory whose status is unchanged
// costs no check of the queue's mark, only the count of what is waiting.
// When the queue is lost and its number reused by a descriptor with nothing
// to read (an empty pipe, a file read to its end), the next change of the
// directory, which gives it a new status change time, is still seen: the
// lookup after it checks the mark and starts afresh. Nothing is read.
TEST_F(NameIndexTest, ALostQueueWithNothingToReadIsNoticedAtTheNextChange) {
    struct Impostor {
        const char* what;
        std::function<int(const std::string& dir)> make;
        std::function<void(int fd)> untouched;  // asserts that nothing was read from it
    };
    const Impostor impostors[] = {
        {"an empty pipe",
         [](const std::string&) {
             int ends[2];
             if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
             return ends[0];  // the write end stays open: the pipe stays empty, not closed
         },
         [](int fd) {
             char byte;
             EXPECT_EQ(read(fd, &byte, 1), -1);
             EXPECT_EQ(errno, EAGAIN);
         }},
        {"a file read to its end",
         [](const std::string& dir) {
             testing::WriteFile(dir + ".data", "0123456789");
             int fd = open((dir + ".data").c_str(), O_RDONLY | O_CLOEXEC);
             if (fd >= 0 && lseek(fd, 0, SEEK_END) != 10) return -1;
             return fd;
         },
         [](int fd) { EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10); }},
    };
    int n = 0;
    for (const Impostor& impostor : impostors) {
        SCOPED_TRACE(impostor.what);
        std::string dir = BigDir("quiet" + std::to_string(n++));
        Keep(dir);
        ASSERT_EQ(ThroughHost(dir, "late"), Reference(dir, "late"));
        // The directory unchanged: answered untried, on the count alone.
        const uint64_t untried = index::ReadCounters().untriedAnswers;
        ASSERT_EQ(ThroughHost(dir, "late"), Reference(dir, "late"));
        ASSERT_EQ(index::ReadCounters().untriedAnswers, untried + 1) << "the lookup did not take the index's way";
        const int queue = index::Descriptor();
        ASSERT_GE(queue, host::kFirstFileHandle);
        const int made = impostor.make(dir);
        ASSERT_GE(made, 0) << std::strerror(errno);
        ASSERT_EQ(close(queue), 0);
        ASSERT_EQ(dup2(made, queue), queue);
        close(made);
        // The change gets a status change time of its own: the clock that
        // stamps it has moved past the one the index last saw.
        const struct stat before = testing::StatOf(dir);
        ClockPast(dir);
        Touch(dir + "/Late");
        const struct stat after = testing::StatOf(dir);
        ASSERT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
        for (const char* spelling : {"late", "LATE", "Late"}) {
            EXPECT_EQ(ThroughHost(dir, spelling), Reference(dir, spelling)) << spelling;
        }
        ExpectFresh(dir, {"late", "none"});
        impostor.untouched(queue);
        close(queue);
    }
}

// A name whose exact spelling is missing is answered from what the index
// keeps, without a stat of it, only where such a stat could not have
// failed otherwise: in a directory that every process may search. In one
// that may be listed but not searched, or whose ACL refuses the search, or
// whose mode changes between two lookups, a stat of the name fails with
// EACCES (5), and so must the host entry, never "not found" (2). Checked in
// a child that runs as nobody, against the same stat and read made by raw
// system calls, first with the index built by root and then as nobody.
TEST_F(NameIndexTest, AMissingNameIsTriedWhereTheDirectoryRefusesTheSearch) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make directories for nobody and become nobody";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    for (std::string up = dir(); up.rfind('/') != 0;) {
        up = up.substr(0, up.rfind('/'));
        if ((testing::StatOf(up).st_mode & S_IXOTH) == 0) GTEST_SKIP() << up << " is closed to other users";
    }
    ASSERT_EQ(chmod(dir().c_str(), 0755), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    struct Case {
        const char* name;
        mode_t mode;
        bool denyNobodyByAcl;
        bool nobodysOwn;
    };
    const Case cases[] = {
        {"open", 0755, false, false},
        {"listable", 0744, false, false},
        {"closed", 0700, false, false},
        {"acl", 0755, true, false},
        {"own", 0755, false, true},
    };
    bool aclMade = false;
    for (const Case& c : cases) {
        std::string d = BigDir(c.name, 40);
        Touch(d + "/Mixed.Txt");
        if (c.denyNobodyByAcl) {
            // user::rwx, user:nobody:r--, group::r-x, mask::r-x, other::r-x
            struct [[gnu::packed]] Entry {
                uint16_t tag, perm;
                uint32_t id;
            };
            struct [[gnu::packed]] {
                uint32_t version = 2;
                Entry entries[5];
            } acl{2, {{0x01, 7, UINT32_MAX}, {0x02, 4, uid}, {0x04, 5, UINT32_MAX}, {0x10, 5, UINT32_MAX},
                      {0x20, 5, UINT32_MAX}}};
            aclMade = setxattr(d.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
        }
        if (c.nobodysOwn) {
            ASSERT_EQ(chown(d.c_str(), uid, gid), 0);
        }
        ASSERT_EQ(chmod(d.c_str(), c.mode), 0);
    }
    const std::vector<std::string> names = {"none", "Mixed.Txt", "MIXED.TXT", "filler3.dat"};
    // Each mismatch on stderr; the count is the child's exit code.
    auto compare = [&](const char* phase, int& wrong) {
        for (const Case& c : cases) {
            const std::string d = Path(c.name);
            for (int round = 0; round < 3; ++round) {
                for (const std::string& name : names) {
                    const Reached got = ThroughHost(d, name), want = Reference(d, name);
                    if (got == want) continue;
                    std::fprintf(stderr, "%s, %s/%s: code %u inode %llu, a fresh look %u %llu\n", phase, c.name,
                                 name.c_str(), got.code, static_cast<unsigned long long>(got.inode), want.code,
                                 static_cast<unsigned long long>(want.inode));
                    ++wrong;
                }
            }
        }
    };
    auto becomeNobody = [&] { return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0; };
    // The probe's DOS name, made before the children run as nobody.
    const std::string missingInOwn = ShortPath("own/none");
    for (bool rootFirst : {true, false}) {
        SCOPED_TRACE(rootFirst ? "the index built by root, then nobody" : "nobody from the start");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int wrong = 0;
            if (rootFirst) compare("as root", wrong);
            if (!becomeNobody()) _exit(100);
            const uint64_t untried = index::ReadCounters().untriedAnswers;
            compare("as nobody", wrong);
            // The open directory answered some missing names untried.
            if (index::ReadCounters().untriedAnswers == untried) {
                std::fprintf(stderr, "no name was answered without being tried\n");
                ++wrong;
            }
            // Its own directory, its mode changed between lookups, both ways.
            const std::string own = Path("own");
            // (nobody owns it: the owner's bits decide.)
            for (mode_t mode : {mode_t{0644}, mode_t{0755}, mode_t{0600}, mode_t{0711}, mode_t{0655}, mode_t{0755}}) {
                if (chmod(own.c_str(), mode) != 0) _exit(101);
                for (const std::string& name : names) {
                    const Reached got = ThroughHost(own, name), want = Reference(own, name);
                    if (got == want) continue;
                    std::fprintf(stderr, "own dir at %o, %s: code %u, a fresh look %u\n", static_cast<unsigned>(mode),
                                 name.c_str(), got.code, want.code);
                    ++wrong;
                }
                // Through the exported operation as well: 5 where the
                // directory may not be searched, never 2.
                const uint8_t probed = FILEEXIST(testing::CStr(missingInOwn).get());
                const uint8_t expected = (mode & S_IXUSR) != 0 ? RC_FILENOTFOUND : RC_ACCESSDENIED;
                if (probed != expected) {
                    std::fprintf(stderr, "FILEEXIST in own dir at %o: %u, not %u\n", static_cast<unsigned>(mode),
                                 probed, expected);
                    ++wrong;
                }
            }
            _exit(wrong > 99 ? 99 : wrong);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "mismatches (100, 101: the child could not change its credentials)";
    }
    if (!aclMade) std::printf("[  NOTE    ] no ACL could be set here; the acl case ran without one\n");
}

// Where the kernel folds names itself (the casefold attribute), the exact
// lookup that missed is the answer: no read, nothing kept but the verdict,
// which any change in the directory makes the index check again (the
// attribute can be cleared in an empty directory).
std::atomic<bool> g_kernelFolds{false};

TEST_F(NameIndexTest, ADirectoryTheKernelFoldsIsNeverRead) {
    std::string dir = BigDir("folded", 50);
    g_kernelFolds = true;
    index::SetKernelFoldsTest([](int) { return g_kernelFolds.load(); });
    uint64_t scans = host::DirectoryScans();
    const uint64_t kernelAnswers = index::ReadCounters().kernelAnswers;
    EXPECT_EQ(Indexed(dir, "FILLER1.DAT").result, Lookup::Missing);
    EXPECT_EQ(Indexed(dir, "other").result, Lookup::Missing);
    EXPECT_EQ(host::DirectoryScans(), scans);
    EXPECT_EQ(index::ReadCounters().kernelAnswers, kernelAnswers + 2);
    g_kernelFolds = false;
    Touch(dir + "/new");
    // Had the verdict outlived the change, this would be Missing.
    EXPECT_EQ(Indexed(dir, "NEW"), (Answer{Lookup::Found, "new"}));
}

// The index on and off give the same answers over a random sequence of
// creates, renames, erases and lookups, each also checked against a fresh
// read; the names differ only in case so that ties and their order matter.
TEST_F(NameIndexTest, OnAndOffAgreeOnARandomSequence) {
    const std::vector<std::string> stems = {"ab", "aB", "Ab", "AB", "abc", "ABC", "aBc", "x1", "X1", "Zz.t"};
    auto run = [&](bool enabled, const std::string& dir) {
        index::SetEnabled(enabled);
        std::vector<Answer> answers;
        std::mt19937 random(2024);
        for (int step = 0; step < 1500; ++step) {
            const std::string& a = stems[random() % stems.size()];
            const std::string& b = stems[random() % stems.size()];
            switch (random() % 5) {
                case 0:
                    Touch(dir + "/" + a);
                    break;
                case 1:
                    (void)rename((dir + "/" + a).c_str(), (dir + "/" + b).c_str());
                    break;
                case 2:
                    (void)unlink((dir + "/" + a).c_str());
                    break;
                case 3: {  // through the host layer
                    uint16_t handle;
                    if (host::Table().CreateNew((dir + "/" + a).c_str(), &handle) == 0) host::Table().Close(handle);
                    break;
                }
                default:
                    break;
            }
            Answer got = Indexed(dir, b);
            EXPECT_EQ(got, Fresh(dir, b)) << "step " << step;
            answers.push_back(got);
        }
        return answers;
    };
    std::vector<Answer> on = run(true, BigDir("on", 1000));
    EXPECT_GT(index::ReadCounters().indexAnswers, 1000u);
    const uint64_t answered = index::ReadCounters().indexAnswers;
    std::vector<Answer> off = run(false, BigDir("off", 1000));
    EXPECT_EQ(index::ReadCounters().indexAnswers, answered);
    EXPECT_EQ(on, off);
}

// Threads share the index: each makes and erases names of its own in one
// directory and must see its own changes at once (run under TSan in CI).
TEST_F(NameIndexTest, ThreadsShareOneIndex) {
    std::string dir = BigDir("threads", 1000);
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string name = "t" + std::to_string(t) + "n" + std::to_string(i % 7);
                std::string upper = name;
                for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
                std::string match;
                Touch(dir + "/" + name);
                if (host::FindIgnoringCase(dir, nullptr, upper, match) != Lookup::Found || match != name) ++wrong[t];
                unlink((dir + "/" + name).c_str());
                if (host::FindIgnoringCase(dir, nullptr, upper, match) != Lookup::Missing) ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

// The kept names are grouped by a hash of their folded bytes, taken eight at
// a time: every spelling of a name must meet its own whatever its length and
// wherever the letters fall (A, Z, a and z at the ends of the range, in a
// full word and in the tail), and bytes that differ from a letter only by
// the case bit ('@' and '`', '[' and '{', bytes above 0x7F) must stay apart.
TEST_F(NameIndexTest, OnlyTheLettersFoldAtEveryLength) {
    const std::string dir = BigDir("edges", 50);
    const std::string alphabet = "AzZa@`[{\xC1\xE1" "09_";
    std::vector<std::string> stored;
    std::vector<std::string> flipped;  // one byte of a stored name with its 0x20 bit flipped
    for (size_t length = 1; length <= 19; ++length) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name += alphabet[(i * 7 + length) % alphabet.size()];
        Touch(dir + "/" + name);
        stored.push_back(name);
        for (size_t i = 0; i < length; ++i) {
            std::string other = name;
            other[i] = static_cast<char>(other[i] ^ 0x20);
            flipped.push_back(other);
        }
    }
    Keep(dir);
    const uint64_t answers = index::ReadCounters().indexAnswers;
    ExpectFresh(dir, stored);
    size_t found = 0;
    for (const std::string& name : flipped) {
        const Answer answer = Indexed(dir, name);
        EXPECT_EQ(answer, Fresh(dir, name)) << name;
        if (answer.result == Lookup::Found) ++found;
    }
    // Both kinds were asked, and the index, not a fresh read, answered.
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, flipped.size());
    EXPECT_GE(index::ReadCounters().indexAnswers, answers + flipped.size());
}

// A directory looked in once or twice is probed or read each time and never
// kept (no watch): that is what the tool, one process per command, does. The
// third lookup keeps it, and the lookups after it read nothing.
TEST_F(NameIndexTest, OnlyADirectoryLookedInThreeTimesIsKept) {
    for (const char* name : {"a", "missing-name-of-many-letters"}) {
        SCOPED_TRACE(name);
        index::Clear();
        const std::string dir = BigDir(std::string("thrice-") + name, 3000);
        for (int lookup = 1; lookup <= 5; ++lookup) {
            const uint64_t builds = index::ReadCounters().builds;
            const uint64_t scans = host::DirectoryScans();
            EXPECT_EQ(Indexed(dir, name), Fresh(dir, name)) << "lookup " << lookup;
            const bool built = index::ReadCounters().builds == builds + 1;
            EXPECT_EQ(built, lookup == 3) << "lookup " << lookup;
            EXPECT_EQ(index::ReadCounters().directories, lookup >= 3 ? 1u : 0u) << "lookup " << lookup;
            if (lookup > 3) {
                EXPECT_EQ(host::DirectoryScans(), scans) << "lookup " << lookup;
            }
        }
    }
}

// Through the exported operations: a name made behind the library's back in
// another case is found, and a probe of a free name in a big directory costs
// no read of it once it is kept.
// The lookups of one exported operation count as one: an operation that
// looks up several names in a directory (a move: the destination, its
// private copy, the published name) leaves it unkept, and the third
// operation that looks in it keeps it.
TEST_F(NameIndexTest, TheLookupsOfOneOperationCountOnce) {
    const std::string dir = BigDir("one-operation", 3000);
    uint64_t operation = 1000;  // numbers of the test's own, as the frame gives them
    for (int nth = 1; nth <= 4; ++nth) {
        const uint64_t builds = index::ReadCounters().builds;
        {
            host::OperationScope scope(++operation);
            for (const char* name : {"first", "second", "a-third-name-of-many-letters", "fourth"}) {
                EXPECT_EQ(Indexed(dir, name), Fresh(dir, name)) << "operation " << nth << ", " << name;
            }
        }
        EXPECT_EQ(index::ReadCounters().builds, builds + (nth == 3 ? 1 : 0)) << "operation " << nth;
        EXPECT_EQ(index::ReadCounters().directories, nth >= 3 ? 1u : 0u) << "operation " << nth;
    }
}

// A rename queues the old name's removal and the new name one after the
// other. A lookup that reads the queue between the two (the renaming
// process held up in between on a busy machine) must not call the file
// missing. The queue is held at that instant here: its reads stop after
// the removal, and it reports nothing more to read.
bool g_heldAtRemoval = false;
int ReadUpToTheRemoval(int queue, void* buffer, size_t capacity, size_t* got) {
    const int error = host::DefaultSystem().NotifyRead(queue, buffer, capacity, got);
    if (error != 0) return error;
    const auto* bytes = static_cast<const char*>(buffer);
    for (size_t at = 0; at < *got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(bytes + at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_MOVED_FROM) {
            *got = at;  // the events after it are lost, as if never queued
            g_heldAtRemoval = true;
            break;
        }
    }
    return 0;
}
int NothingPendingOnceHeld(int queue, bool checkMark, int* bytes) {
    const int error = host::DefaultSystem().NotifyPending(queue, checkMark, bytes);
    if (error == 0 && bytes != nullptr && g_heldAtRemoval) *bytes = 0;
    return error;
}

TEST_F(NameIndexTest, AFileSeenBetweenTheTwoEventsOfItsRenameIsFound) {
    const std::string dir = BigDir("halfway", 50);
    Touch(dir + "/Flip.txt");
    Keep(dir);
    ASSERT_EQ(ThroughHost(dir, "flip.txt"), Reference(dir, "flip.txt"));
    host::SystemCalls& calls = host::System();
    const host::SystemCalls saved = calls;
    g_heldAtRemoval = false;
    calls.NotifyRead = ReadUpToTheRemoval;
    calls.NotifyPending = NothingPendingOnceHeld;
    ASSERT_EQ(std::rename((dir + "/Flip.txt").c_str(), (dir + "/FLIP.txt").c_str()), 0);
    const Reached reached = ThroughHost(dir, "flip.txt");
    const bool held = g_heldAtRemoval;
    const Answer indexed = Indexed(dir, "Flip.TXT");
    calls = saved;
    ASSERT_TRUE(held) << "the lookup did not read the queue";
    EXPECT_EQ(reached, Reference(dir, "flip.txt"));
    EXPECT_EQ(indexed, Fresh(dir, "Flip.TXT"));
    ExpectFresh(dir, {"flip.txt", "Filler7.Dat"});
}

TEST_F(NameIndexTest, ExportedOperationsSeeChangesAtOnce) {
    std::string dir = BigDir("ops", 2000);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The first two lookups in the directory probe or read it, the third keeps it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FILEEXIST(testing::CStr("LATER.TXT").get()), RC_FILENOTFOUND);
    uint64_t scans = host::DirectoryScans();
    EXPECT_EQ(FILEEXIST(testing::CStr("QWERTYUI").get()), RC_FILENOTFOUND);
    EXPECT_EQ(host::DirectoryScans(), scans);
    InOtherProcess([&] { testing::WriteFile(dir + "/later.txt", "abc"); });
    EXPECT_EQ(FILEEXIST(testing::CStr("LATER.TXT").get()), RC_OK);
    ASSERT_EQ(COPYFILE(testing::CStr("LATER.TXT").get(), testing::CStr("Copy.TXT").get()), RC_OK);
    EXPECT_EQ(testing::ReadFile(dir + "/Copy.TXT"), "abc");
    ASSERT_EQ(unlink((dir + "/Copy.TXT").c_str()), 0);
    EXPECT_EQ(FILEEXIST(testing::CStr("copy.txt").get()), RC_FILENOTFOUND);
    EXPECT_EQ(host::DirectoryScans(), scans);
}

}  // namespace
}  // namespace kestravo
