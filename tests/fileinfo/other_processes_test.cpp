// SPDX-License-Identifier: MIT
// The library among other processes and other users: files it only reads
// end exactly as they were, whatever runs beside it, and files another user
// owns can be inspected, copied and compared by a caller who may read them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "fileinfo_support.h"
#include "frame/check_sites.h"
#include "host/common/time_stamp.h"
#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/fault_injector.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CStr;
using testing::FaultInjector;
using testing::HostEntry;
using testing::ReadFile;
using testing::StatOf;
using testing::WriteFile;

FILEINFO Record(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return info;
}

uint8_t Compare(const std::string& a, const std::string& b) {
    uint8_t name[256] = {};
    uint8_t code = COMPAREFILE(CStr(a).get(), CStr(b).get(), name, 255);
    // The result file is the caller's; these callers do not keep it.
    if (code == RC_OK) unlink(std::string(reinterpret_cast<char*>(name + 1), name[0]).c_str());
    return code;
}

// Everything about a file that any write to it would move.
struct Everything {
    mode_t mode;
    timespec mtime;
    timespec ctime;
    std::string attributes;
    std::string contents;
    bool operator==(const Everything& o) const {
        return mode == o.mode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec &&
               attributes == o.attributes && contents == o.contents;
    }
};

std::ostream& operator<<(std::ostream& os, const Everything& e) {
    return os << "mode " << std::oct << e.mode << std::dec << " mtime " << e.mtime.tv_sec << "."
              << e.mtime.tv_nsec << " ctime " << e.ctime.tv_sec << "." << e.ctime.tv_nsec << " DOSATTRIB '"
              << e.attributes << "'";
}

Everything EverythingOf(const std::string& path) {
    struct stat st = StatOf(path);
    char value[64];
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return {st.st_mode, st.st_mtim, st.st_ctim, n > 0 ? std::string(value, static_cast<size_t>(n)) : "",
            ReadFile(path)};
}

class OtherProcesses : public testing::FileInfoDirTest {
protected:
    // Why the test cannot run a child as the unprivileged user nobody in
    // the test's directory, or "" (and *nobody set) when it can.
    std::string WhyNobodyCannotRunHere(const passwd** nobody) {
        if (geteuid() != 0) return "needs root to make root-owned files and become nobody";
        *nobody = getpwnam("nobody");
        if (*nobody == nullptr) return "no user nobody";
        // Every directory above the test's own must let nobody through.
        for (std::string up = dir(); up.size() > 1; up = up.substr(0, up.rfind('/'))) {
            if (up.rfind('/') == 0) break;
            const std::string parent = up.substr(0, up.rfind('/'));
            if ((StatOf(parent).st_mode & S_IXOTH) == 0) return parent + " is closed to other users";
        }
        return "";
    }

    // A read-only, hidden file with a time to the nanosecond.
    void MakeShared() {
        WriteFile(Path("shared.txt"), testing::RandomBytes(50000, 17));
        FILEINFO info = InfoOf("shared.txt");
        info.Attr = ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE;
        ASSERT_EQ(SetFileInfo(info), RC_OK);
        testing::SetMtime(Path("shared.txt"), 1600000001, 123456789);
        WriteFile(Path("other.txt"), testing::RandomBytes(50000, 18));
    }
};

// Two processes at once on one read-only, hidden file, each for many rounds:
// copy and copy, compare and info, copy and info, compare and compare. Every
// call succeeds and the file ends with the attributes, mode, times and
// stored attributes it started with.
TEST_F(OtherProcesses, TwoProcessesOnOneReadOnlyHiddenFileLeaveItAsItWas) {
    constexpr int kRounds = 300;
    using Call = std::function<bool(int)>;
    const Call copy = [](int me) {
        const std::string to = "copy" + std::to_string(me) + ".txt";
        if (COPYFILE(CStr("shared.txt").get(), CStr(to).get()) != RC_OK) return false;
        chmod(to.c_str(), 0644);  // the copy is read-only too: make way for the next one
        return true;
    };
    const Call info = [](int) {
        FILEINFO record = Record("shared.txt");
        return GETFILEINFO(&record) == RC_OK && record.Attr == (ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE);
    };
    const Call compare = [](int) { return Compare("shared.txt", "other.txt") == RC_OK; };
    struct Pair {
        const char* what;
        Call first, second;
    } pairs[] = {
        {"copy / copy", copy, copy},
        {"compare / info", compare, info},
        {"copy / info", copy, info},
        {"compare / compare", compare, compare},
    };
    MakeShared();
    const Everything before = EverythingOf(Path("shared.txt"));
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[2];
        for (int me = 0; me < 2; ++me) {
            const Call& call = me == 0 ? p.first : p.second;
            children[me] = fork();
            if (children[me] == 0) {
                alarm(120);
                close(go[1]);
                char start;
                if (read(go[0], &start, 1) != 0) _exit(30);  // both start when the pipe closes
                for (int round = 0; round < kRounds; ++round) {
                    if (!call(me)) _exit(10);
                }
                _exit(0);
            }
        }
        close(go[0]);
        close(go[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "a call of " << p.what << " failed";
        }
        EXPECT_EQ(EverythingOf(Path("shared.txt")), before);
        std::printf("[  ROUNDS  ] %s: 2 processes x %d rounds\n", p.what, kRounds);
    }
}

// Another process appends to a file while it is copied or compared (here as
// the copy of its bytes begins, or at the second read of the comparison,
// deterministically): the file keeps the time that write
// gave it and is never put back to the one it had before.
TEST_F(OtherProcesses, AFileWrittenDuringACopyOrCompareKeepsItsNewTime) {
    const std::string path = Path("log.txt");
    for (const char* what : {"COPYFILE", "COMPAREFILE"}) {
        SCOPED_TRACE(what);
        WriteFile(path, testing::RandomBytes(30000, 4));
        WriteFile(Path("other.txt"), testing::RandomBytes(30000, 5));
        testing::SetMtime(path, 1600000000, 0);
        // Copying: as the host's copy begins; comparing: at the second read.
        const bool copy = std::strcmp(what, "COPYFILE") == 0;
        FaultInjector::Install(testing::Injection{copy ? HostEntry::CopyData : HostEntry::Read, copy ? 1 : 2,
                                                  false, 0, [path] {
                                                     int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                                                     if (fd < 0 || write(fd, "new line\n", 9) != 9) ADD_FAILURE();
                                                     close(fd);
                                                     timespec t[2] = {{0, UTIME_OMIT}, {1600000100, 5}};
                                                     utimensat(AT_FDCWD, path.c_str(), t, 0);
                                                 }});
        const uint8_t code = copy ? COPYFILE(CStr("log.txt").get(), CStr("copy.txt").get())
                                 : Compare("log.txt", "other.txt");
        host::ResetTable();
        EXPECT_EQ(code, RC_OK);
        const timespec now = StatOf(path).st_mtim;
        EXPECT_EQ(now.tv_sec, 1600000100);
        EXPECT_EQ(now.tv_nsec, 5);
        EXPECT_EQ(StatOf(path).st_size, 30009);
    }
}

// Another process appends to the source while it is copied (as the host's
// copy of its bytes begins) and gives it a new time: within the same two seconds, which the
// packed stamp cannot tell apart, and a minute later. The copy holds bytes
// from before that write, so it gets the time the source had when the copy
// began, to the nanosecond, never the new one; the source keeps the new one.
// A move that copies keeps its changed source (RC_SOURCECHANGED), and its
// copy is stamped the same way.
TEST_F(OtherProcesses, ACopyGetsTheTimeItsSourceHadWhenTheCopyBegan) {
    const std::string path = Path("log.txt");
    struct Case {
        const char* what;
        timespec later;
    } cases[] = {
        {"within the same two seconds", {1600000001, 500000000}},
        {"a minute later", {1600000060, 5}},
    };
    for (bool move : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(move ? "RENAMEFILE, " : "COPYFILE, ") + c.what);
            unlink(Path("copy.txt").c_str());
            WriteFile(path, testing::RandomBytes(30000, 4));
            testing::SetMtime(path, 1600000000, 0);
            const timespec later = c.later;
            FaultInjector::Install(testing::Injection{HostEntry::CopyData, 1, false, 0, [path, later] {
                                                         int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                                                         if (fd < 0 || write(fd, "new line\n", 9) != 9) ADD_FAILURE();
                                                         close(fd);
                                                         timespec t[2] = {{0, UTIME_OMIT}, later};
                                                         utimensat(AT_FDCWD, path.c_str(), t, 0);
                                                     }});
            if (move) testing::MoveByCopyOnly();
            const uint8_t code = move ? RENAMEFILE(CStr("log.txt").get(), CStr("copy.txt").get())
                                      : COPYFILE(CStr("log.txt").get(), CStr("copy.txt").get());
            host::ResetTable();
            EXPECT_EQ(code, move ? RC_SOURCECHANGED : RC_OK);
            const timespec copied = StatOf(Path("copy.txt")).st_mtim;
            EXPECT_EQ(copied.tv_sec, 1600000000);
            EXPECT_EQ(copied.tv_nsec, 0);
            const timespec now = StatOf(path).st_mtim;
            EXPECT_EQ(now.tv_sec, c.later.tv_sec);
            EXPECT_EQ(now.tv_nsec, c.later.tv_nsec);
            EXPECT_EQ(StatOf(path).st_size, 30009);
        }
    }
}

// The same with a real writer: a process appends a line every few hundred
// microseconds while this one copies and compares the file over and over;
// when the writer stops, the file's time is the one its last write gave it.
TEST_F(OtherProcesses, AWriterAppendingThroughManyCopiesAndComparesKeepsItsLastTime) {
    constexpr int kLines = 3000;
    WriteFile(Path("log.txt"), testing::RandomBytes(20000, 6));
    WriteFile(Path("other.txt"), testing::RandomBytes(20000, 7));
    testing::SetMtime(Path("log.txt"), 1600000000, 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const std::string log = Path("log.txt");
    pid_t writer = fork();
    if (writer == 0) {
        alarm(60);
        int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) _exit(20);
        for (int i = 0; i < kLines; ++i) {
            if (write(fd, "appended line\n", 14) != 14) _exit(21);
            usleep(200);
        }
        struct stat st;
        fstat(fd, &st);
        (void)!write(report[1], &st.st_mtim, sizeof st.st_mtim);
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    int copies = 0;
    int compares = 0;
    int status = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        EXPECT_EQ(COPYFILE(CStr("log.txt").get(), CStr("copy.txt").get()), RC_OK);
        ++copies;
        EXPECT_EQ(Compare("log.txt", "other.txt"), RC_OK);
        ++compares;
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    timespec last{};
    ASSERT_EQ(read(report[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    close(report[0]);
    close(report[1]);
    const struct stat st = StatOf(Path("log.txt"));
    EXPECT_EQ(st.st_mtim.tv_sec, last.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, last.tv_nsec);
    EXPECT_EQ(st.st_size, 20000 + 14 * kLines);
    std::printf("[  ROUNDS  ] %d copies and %d compares while %d lines were appended\n", copies, compares, kLines);
}

// A caller without privileges (a child that became nobody) inspects, copies
// and compares files that root owns and it may only read (mode 0644, in a
// directory it may not write). The probe says they may not be written (5);
// nothing of them changes. Moving one away needs its erase, which the
// directory refuses: the fatal error at the erase, the file still there.
TEST_F(OtherProcesses, AnUnprivilegedCallerReadsFilesItMayNotWrite) {
    const passwd* nobody = nullptr;
    if (std::string why = WhyNobodyCannotRunHere(&nobody); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(dir().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
    ASSERT_EQ(chown(Path("work").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    WriteFile(Path("data/one.txt"), "root's first file");
    WriteFile(Path("data/two.txt"), "root's other file");
    ASSERT_EQ(chmod(Path("data/one.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod(Path("data/two.txt").c_str(), 0644), 0);
    const Everything before = EverythingOf(Path("data/one.txt"));
    const std::string work = Path("work");
    // Their DOS names from the root, short enough at any depth of TMPDIR.
    const std::string one = ShortPath("data/one.txt");
    const std::string two = ShortPath("data/two.txt");
    auto becomeNobody = [&] {
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
        if (chdir(work.c_str()) != 0) _exit(98);
    };
    int status = testing::InChild([&] {
        becomeNobody();
        if (FILEEXIST(CStr(one).get()) != RC_ACCESSDENIED) return 10;
        FILEINFO info = Record(one);
        if (GETFILEINFO(&info) != RC_OK) return 11;
        if (info.Attr != ATTR_ARCHIVE || info.Size != 17) return 12;
        if (COPYFILE(CStr(one).get(), CStr("copy.txt").get()) != RC_OK) return 13;
        if (ReadFile("copy.txt") != "root's first file") return 14;
        uint8_t name[256] = {};
        if (COMPAREFILE(CStr(one).get(), CStr(two).get(), name, 255) != RC_OK) return 15;
        FILEINFO result = Record(std::string(reinterpret_cast<char*>(name + 1), name[0]));
        if (OPENCOMPAREFILE(&result) != RC_OK) return 16;
        if (GETCOMPAREERRNUM(&result) <= 0) return 17;
        CLOSECOMPAREFILE(&result);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_EXIT(
        {
            becomeNobody();
            RENAMEFILE(CStr(one).get(), CStr("moved.txt").get());
        },
        ::testing::ExitedWithCode(RC_ACCESSDENIED), testing::FatalLine(RC_ACCESSDENIED, site::kRenameErase));
    EXPECT_EQ(EverythingOf(Path("data/one.txt")), before);
    EXPECT_EQ(ReadFile(Path("work/moved.txt")), "root's first file");

    // Its own file of mode 000, which it may neither read nor write: the
    // probe says 5; GETFILEINFO answers from the file's status (read-only,
    // its size and stamp); a copy or a comparison, which must read it, ends
    // at the information's open before anything is made; the mode still 000.
    WriteFile(Path("work/closed.txt"), "closed");
    ASSERT_EQ(chown(Path("work/closed.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(Path("work/closed.txt").c_str(), 0), 0);
    const Everything closed = EverythingOf(Path("work/closed.txt"));
    const uint32_t closedStamp = host::StampFromTime(StatOf(Path("work/closed.txt")).st_mtime);
    const std::vector<std::string> workBefore = testing::Listing(Path("work"));
    status = testing::InChild([&] {
        becomeNobody();
        if (FILEEXIST(CStr("closed.txt").get()) != RC_ACCESSDENIED) return 50;
        FILEINFO info = Record("closed.txt");
        if (GETFILEINFO(&info) != RC_OK) return 51;
        if (info.Attr != (ATTR_ARCHIVE | ATTR_READONLY) || info.Size != 6) return 52;
        if (info.Time != closedStamp || info.FileVar.OpenState != STATE_CLOSED) return 53;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
    EXPECT_EXIT(
        {
            becomeNobody();
            COPYFILE(CStr("closed.txt").get(), CStr("closed-copy.txt").get());
        },
        ::testing::ExitedWithCode(RC_ACCESSDENIED), testing::FatalLine(RC_ACCESSDENIED, site::kGetInfoOpen));
    EXPECT_EXIT(
        {
            becomeNobody();
            uint8_t name[256] = {};
            COMPAREFILE(CStr("closed.txt").get(), CStr("copy.txt").get(), name, 255);
        },
        ::testing::ExitedWithCode(RC_ACCESSDENIED), testing::FatalLine(RC_ACCESSDENIED, site::kGetInfoOpen));
    EXPECT_EQ(testing::Listing(Path("work")), workBefore);
    EXPECT_EQ(EverythingOf(Path("work/closed.txt")), closed);
}

// SETFILEINFO opens its file as for reading and writing once the read-only
// attribute is cleared. A caller without privileges (a child that became
// nobody), in a directory every user may write (mode 1777), may change its
// own files, read-only ones included; another user's file that it may not
// write, read-only or not, refuses that open: the fatal error 5 at the
// open's check (in return mode the operation returns 5 and tells the site),
// and the file keeps its mode, time stamp and attributes.
TEST_F(OtherProcesses, AnUnprivilegedCallerChangesOnlyFilesItMayChange) {
    const passwd* nobody = nullptr;
    if (std::string why = WhyNobodyCannotRunHere(&nobody); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(dir().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
    const struct {
        const char* name;
        bool nobodys;  // owned by nobody, else by root
        mode_t mode;
        bool mayChange;
    } cases[] = {
        {"theirs.txt", false, 0644, false},
        {"theirs-ro.txt", false, 0444, false},
        {"mine.txt", true, 0644, true},
        {"mine-ro.txt", true, 0444, true},
    };
    const time_t wanted = testing::LocalSeconds(2022, 1, 2, 3, 4, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string("shared/") + c.name);
        WriteFile(path, "contents");
        testing::SetMtime(path, 1600000001, 123456789);
        if (c.nobodys) {
            ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const Everything before = EverythingOf(path);
        const bool readOnly = (c.mode & S_IWUSR) == 0;
        const std::string shared = Path("shared");
        auto becomeNobody = [&] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
            if (chdir(shared.c_str()) != 0) _exit(98);
        };
        // The record turns the read-only attribute round and asks for another time.
        auto change = [&] {
            FILEINFO info = Record(c.name);
            info.Attr = readOnly ? ATTR_ARCHIVE : ATTR_ARCHIVE | ATTR_READONLY;
            info.Time = host::StampFromTime(wanted);
            return SETFILEINFO(&info);
        };
        int status = testing::InChild([&] {
            becomeNobody();
            kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
            const uint8_t code = change();
            kestravo_fatal_info fatal{};
            const bool ended = kestravo_last_fatal(&fatal) == 1;
            if (c.mayChange) return code == RC_OK && !ended ? 0 : 10;
            if (code != RC_ACCESSDENIED || !ended) return 11;
            if (fatal.number != RC_ACCESSDENIED || fatal.offset != site::kSetInfoOpen) return 12;
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
        if (c.mayChange) {
            const struct stat st = StatOf(path);
            EXPECT_EQ(st.st_mtime, wanted);
            EXPECT_EQ((st.st_mode & S_IWUSR) == 0, !readOnly);
        } else {
            EXPECT_EQ(EverythingOf(path), before);
            EXPECT_EXIT(
                {
                    becomeNobody();
                    change();
                },
                ::testing::ExitedWithCode(RC_ACCESSDENIED), testing::FatalLine(RC_ACCESSDENIED, site::kSetInfoOpen));
            EXPECT_EQ(EverythingOf(path), before);
        }
    }
}

}  // namespace
}  // namespace kestravo
