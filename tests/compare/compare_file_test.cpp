// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/compare_file.h"
#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::Diff;
using testing::Hex;
using testing::Listing;
using testing::MakeFile;
using testing::ReadFile;
using testing::ResultBytes;
using testing::RunCompare;
using testing::StatOf;
using testing::TempDirTest;
using testing::WriteFile;

class CompareFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::FixClock({0, 0, 0, 0});
    }
    // The contents of the result file that a successful comparison named.
    std::string ResultOf(const testing::Outcome& outcome) const {
        std::string name = testing::FreeNameOf(outcome.resultName);
        EXPECT_EQ(name.size(), 8u) << outcome.resultName;
        return ReadFile(Path(name));
    }
};

TEST_F(CompareFileTest, AbcAgainstAbdGivesTheTwentyFiveByteFile) {
    MakeFile(Path("abc.txt"), "abc");
    MakeFile(Path("abd.txt"), "abd");
    testing::Outcome outcome = RunCompare("abc.txt", "abd.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(Hex(ResultOf(outcome)),
              "43 6F 6D 70 66 69 6C 65 76 31 2E 30 00 00 00 01 00 00 00 03 00 00 00 63 64");
    // The full path of the file in the current directory, with the free name
    // and a final dot for the empty extension.
    // Where that is longer than 255 characters (a deep working directory),
    // the name relative to the working directory.
    const std::string full = testing::DosCwd() + "\\AAWFHRIE.";
    EXPECT_EQ(outcome.resultName, full.size() <= 255 ? full : "AAWFHRIE.");
    EXPECT_EQ(State().PendingIoResult, 0);
}

TEST_F(CompareFileTest, EveryDifferingPositionWithinTheShorterLengthGivesOneRecord) {
    std::string fiveK(5000, 'x');
    std::string fiveKAt4097 = fiveK;
    fiveKAt4097[4096] = 'y';
    std::string border(8193, '\0');
    std::string borderChanged = border;
    borderChanged[4095] = 1;   // last byte of the first chunk
    borderChanged[4096] = 2;   // first byte of the second
    borderChanged[8192] = 3;   // the one byte of the third
    struct Case {
        const char* what;
        std::string first, second;
        uint8_t sizeFlag;
        std::vector<Diff> diffs;
    } cases[] = {
        {"equal files", "hello", "hello", 0, {}},
        {"the first byte", "xbc", "abc", 0, {{1, 'x', 'a'}}},
        {"the first byte of the second chunk", fiveK, fiveKAt4097, 0, {{4097, 'x', 'y'}}},
        {"around the chunk borders", border, borderChanged, 0, {{4096, 0, 1}, {4097, 0, 2}, {8193, 0, 3}}},
        {"an empty first file", "", "abc", 1, {}},
        {"an empty second file", "abc", "", 1, {}},
        {"two empty files", "", "", 0, {}},
        {"a longer second file", "abc", "abcdef", 1, {}},
        {"10 bytes against 20 with the same start", "0123456789", "0123456789abcdefghij", 1, {}},
        {"a longer first file", "abdXYZ", "abc", 1, {{3, 'd', 'c'}}},
        {"bytes above 127", "\x80\xff", "\x7f\xfe", 0, {{1, 0x80, 0x7f}, {2, 0xff, 0xfe}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile(Path("one"), c.first);
        MakeFile(Path("two"), c.second);
        testing::Outcome outcome = RunCompare("one", "two");
        ASSERT_EQ(outcome.code, RC_OK);
        std::string result = ResultOf(outcome);
        EXPECT_EQ(Hex(result), Hex(ResultBytes(c.sizeFlag, 0, 0, c.diffs)));
        EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
    }
}

TEST_F(CompareFileTest, ACountOf300IsStoredLittleEndian) {
    MakeFile(Path("one"), std::string(300, 'a'));
    MakeFile(Path("two"), std::string(300, 'b'));
    testing::Outcome outcome = RunCompare("one", "two");
    ASSERT_EQ(outcome.code, RC_OK);
    std::string result = ResultOf(outcome);
    ASSERT_EQ(result.size(), 19u + 6u * 300u);
    EXPECT_EQ(Hex(result.substr(15, 4)), "2C 01 00 00");
    // The last record: position 300 = 2C 01 00 00 as well, then a and b.
    EXPECT_EQ(Hex(result.substr(result.size() - 6)), "2C 01 00 00 61 62");
}

// cmp -l lists every differing byte within the common length as
// "position octal1 octal2", positions from 1.
std::vector<Diff> CmpList(const std::string& a, const std::string& b) {
    std::string command = "cmp -l '" + a + "' '" + b + "' 2>/dev/null";
    std::vector<Diff> diffs;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return diffs;
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
    std::istringstream in(text);
    unsigned long position;
    unsigned byte1, byte2;
    while (in >> std::dec >> position >> std::oct >> byte1 >> byte2) {
        diffs.push_back({static_cast<uint32_t>(position), static_cast<uint8_t>(byte1),
                         static_cast<uint8_t>(byte2)});
    }
    return diffs;
}

// Reads the records out of a result file by its documented layout.
std::vector<Diff> RecordsOf(const std::string& result) {
    std::vector<Diff> diffs;
    auto le32 = [&result](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(result[at + i]);
        return v;
    };
    uint32_t count = le32(15);
    EXPECT_EQ(result.size(), 19u + 6u * count);
    for (size_t at = 19; at + 6 <= result.size(); at += 6) {
        diffs.push_back({le32(at), static_cast<uint8_t>(result[at + 4]),
                         static_cast<uint8_t>(result[at + 5])});
    }
    return diffs;
}

// The records are exactly what cmp -l lists, in its order, for files of
// sizes around the read sizes (one byte short of a chunk, a chunk, one byte
// more; the large chunk and the 4096 bytes of a small read), of equal and of
// different lengths, with differences scattered, dense, in every byte, and
// at the first and last byte of every chunk.
TEST_F(CompareFileTest, TheRecordsAreWhatCmpListsAroundEveryReadSize) {
    if (std::system("command -v cmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmp is not on PATH";
    std::mt19937 rng(20240607);
    auto randomBytes = [&rng](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    constexpr size_t kBig = kCompareChunk;
    struct Case {
        const char* what;
        size_t size1, size2;
        double changed;  // share of bytes changed in the second file
    } cases[] = {
        {"scattered differences", 70001, 70001, 0.0005},
        {"dense differences", 70001, 70001, 0.5},
        {"every byte differs", 20000, 20000, 1.0},
        {"a small read less one", 4095, 4095, 0.01},
        {"a small read", 4096, 4096, 0.01},
        {"a small read and one", 4097, 4097, 0.01},
        {"a shorter first file", 9000, 12288, 0.3},
        {"a shorter second file", 12289, 4097, 0.3},
        {"a chunk less one", kBig - 1, kBig - 1, 0.001},
        {"a chunk", kBig, kBig, 0.001},
        {"a chunk and one", kBig + 1, kBig + 1, 0.001},
        {"two chunks and one", 2 * kBig + 1, 2 * kBig + 1, 0.0001},
        {"equal over two chunks", 2 * kBig + 1, 2 * kBig + 1, 0.0},
        {"every byte of a chunk and one", kBig + 1, kBig + 1, 1.0},
        {"a chunk and one against a chunk less one", kBig + 1, kBig - 1, 0.01},
        {"a chunk less one against a chunk and one", kBig - 1, kBig + 1, 0.01},
        {"a chunk against two", kBig, 2 * kBig, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first = randomBytes(c.size1);
        std::string second = randomBytes(c.size2);
        const size_t common = std::min(c.size1, c.size2);
        // The second starts as a copy of the first and gets some bytes changed.
        std::uniform_real_distribution<double> coin(0.0, 1.0);
        for (size_t i = 0; i < common; ++i) {
            second[i] = first[i];
            if (coin(rng) < c.changed) second[i] = static_cast<char>(first[i] ^ (1 + rng() % 255));
        }
        if (c.changed > 0.0) {
            // The bytes on both sides of every border of either read size.
            for (size_t border : {size_t{4096}, kBig}) {
                for (size_t at = border; at <= common; at += border) {
                    second[at - 1] = static_cast<char>(first[at - 1] ^ 0x5A);
                    if (at < common) second[at] = static_cast<char>(first[at] ^ 0xA5);
                }
            }
            second[0] = static_cast<char>(first[0] ^ 1);
        }
        MakeFile(Path("one"), first);
        MakeFile(Path("two"), second);
        std::vector<Diff> expected = CmpList(Path("one"), Path("two"));
        if (c.changed > 0.0) { ASSERT_FALSE(expected.empty()); }
        testing::Outcome outcome = RunCompare("one", "two");
        ASSERT_EQ(outcome.code, RC_OK);
        std::string result = ResultOf(outcome);
        EXPECT_EQ(result[12], c.size1 == c.size2 ? 0 : 1);
        std::vector<Diff> records = RecordsOf(result);
        ASSERT_EQ(records.size(), expected.size());
        EXPECT_TRUE(records == expected);
        EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
    }
}

// A pseudo-file reports size 0 whatever it holds; its content is compared as
// a copy of it would hold it. The table pairs stable pseudo-files with
// regular files made from their content and with each other, either way
// round: the size flag tells whether the contents have one length, and the
// records are those of the bytes within the shorter one.
TEST_F(CompareFileTest, APseudoFileIsComparedByItsContent) {
    const std::string version = ReadFile("/proc/version");
    const std::string filesystems = ReadFile("/proc/filesystems");
    if (version.empty() || filesystems.empty() || StatOf("/proc/version").st_size != 0)
        GTEST_SKIP() << "no /proc pseudo-files of size 0 here";
    std::string changed = version;
    changed[2] = static_cast<char>(changed[2] ^ 0x20);
    MakeFile(Path("copy"), version);
    MakeFile(Path("changed"), changed);
    MakeFile(Path("longer"), version + "more");
    MakeFile(Path("empty"), "");
    // The records of a within the length of the shorter of a and b.
    auto differences = [](const std::string& a, const std::string& b) {
        std::vector<Diff> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) out.push_back({static_cast<uint32_t>(i + 1), static_cast<uint8_t>(a[i]), static_cast<uint8_t>(b[i])});
        }
        return out;
    };
    struct Case {
        std::string first, second;
        std::string content1, content2;
    } cases[] = {
        {"/proc/version", "copy", version, version},
        {"copy", "/proc/version", version, version},
        {"/proc/version", "changed", version, changed},
        {"changed", "/proc/version", changed, version},
        {"/proc/version", "longer", version, version + "more"},
        {"longer", "/proc/version", version + "more", version},
        {"/proc/version", "/proc/filesystems", version, filesystems},
        {"/proc/filesystems", "/proc/version", filesystems, version},
        {"/proc/version", "empty", version, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        testing::Outcome outcome = RunCompare(c.first, c.second);
        ASSERT_EQ(outcome.code, RC_OK);
        std::string result = ResultOf(outcome);
        ASSERT_GE(result.size(), 19u);
        EXPECT_EQ(result[12], c.content1.size() == c.content2.size() ? 0 : 1);
        EXPECT_TRUE(RecordsOf(result) == differences(c.content1, c.content2));
        EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
    }
    // Two pseudo-files whose contents change as they are read: never "the
    // same" (their first bytes differ), and the result file is complete.
    testing::Outcome outcome = RunCompare("/proc/self/status", "/proc/self/stat");
    ASSERT_EQ(outcome.code, RC_OK);
    std::string result = ResultOf(outcome);
    ASSERT_GE(result.size(), 25u);
    EXPECT_FALSE(RecordsOf(result).empty());
    EXPECT_EQ(unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str()), 0);
}

TEST_F(CompareFileTest, OneFileUnderTwoNamesGivesSevenAndCreatesNothing) {
    MakeFile(Path("a.txt"), "abc");
    ASSERT_EQ(link(Path("a.txt").c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", Path("soft.txt").c_str()), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    struct Case {
        std::string first, second;
    } cases[] = {
        {"a.txt", "A.TXT"},
        // The current directory keeps its own spelling while the full path
        // is upper-cased by the split: different texts, one file.
        {"a.txt", ShortDosDir() + "\\a.txt"},
        {"A.TXT", ShortDosDir() + "\\A.TXT"},
        {"a.txt", "a.txt."},
        {"a.txt", "sub\\..\\a.txt"},
        {"a.txt", "hard.txt"},
        {"soft.txt", "a.txt"},
        // Neither there, and both lead to one host path.
        {"missing", "missing."},
        {"missing", "sub\\..\\missing"},
    };
    std::vector<std::string> before = Listing(dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        testing::Outcome outcome = RunCompare(c.first, c.second);
        EXPECT_EQ(outcome.code, RC_SAMECOMPARE);
        EXPECT_EQ(outcome.resultName, testing::kUntouched);
    }
    EXPECT_EQ(Listing(dir()), before);
}

TEST_F(CompareFileTest, AMissingOrUnusableNameGivesItsCodeAndCreatesNothing) {
    MakeFile(Path("a.txt"), "abc");
    MakeFile(Path("b.txt"), "abd");
    struct Case {
        std::string first, second;
        uint8_t code;
    } cases[] = {
        {"missing.txt", "b.txt", RC_FILENOTFOUND},
        {"a.txt", "missing.txt", RC_FILENOTFOUND},
        // Both probes run; the first file's code wins.
        {"missing.txt", "missing2.txt", RC_FILENOTFOUND},
        {"missing.txt", "C:\\NODIR\\X.TXT", RC_FILENOTFOUND},
        {"C:\\NODIR\\X.TXT", "missing.txt", RC_PATHNOTFOUND},
        {"a.txt", "C:\\NODIR\\X.TXT", RC_PATHNOTFOUND},
        // Two missing names that differ in case lead to two host paths.
        {"missing", "MISSING.", RC_FILENOTFOUND},
        // A long name is looked for whole; a network name reaches no file.
        {"a.txt", std::string(100, 'x'), RC_FILENOTFOUND},
        {"a.txt", "\\\\server\\share\\f.txt", RC_PATHNOTFOUND},
        {"a.txt", "q:\\x.txt", RC_PATHNOTFOUND},
        // The empty name would be the caller's standard input.
        {"", "a.txt", RC_PATHNOTFOUND},
    };
    std::vector<std::string> before = Listing(dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        testing::Outcome outcome = RunCompare(c.first, c.second);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.resultName, testing::kUntouched);
        EXPECT_EQ(State().PendingIoResult, 0);
    }
    EXPECT_EQ(Listing(dir()), before);
}

TEST_F(CompareFileTest, TheComparedFilesKeepTheirModeAndTimeToTheNanosecond) {
    MakeFile(Path("ro.txt"), "abc");
    MakeFile(Path("rw.txt"), "abd");
    ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
    testing::SetMtime(Path("ro.txt"), testing::kSomeTime, 123456789);
    testing::SetMtime(Path("rw.txt"), testing::kSomeTime, 987654321);
    struct stat ro = StatOf(Path("ro.txt"));
    struct stat rw = StatOf(Path("rw.txt"));

    testing::Outcome outcome = RunCompare("ro.txt", "rw.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    // Read-only against writable: the attribute words differ; the times pack
    // to one 2-second stamp.
    EXPECT_EQ(Hex(ResultOf(outcome)), Hex(ResultBytes(0, 1, 0, {{3, 'c', 'd'}})));

    for (auto [path, old] : {std::pair{Path("ro.txt"), ro}, std::pair{Path("rw.txt"), rw}}) {
        struct stat now = StatOf(path);
        EXPECT_EQ(now.st_mode, old.st_mode) << path;
        EXPECT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec) << path;
        EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec) << path;
        EXPECT_EQ(now.st_size, old.st_size) << path;
    }
}

// The full path when it fits the caller's buffer; else the name relative to
// the working directory (with its final dot, or without when only the eight
// letters fit); else nothing. Never a cut name.
TEST_F(CompareFileTest, TheFileIsMadeUnderItsWholeNameAndNeverHandedBackCut) {
    // Drive C rooted at the temporary directory, standing in \WORK.
    ASSERT_EQ(mkdir(Path("WORK").c_str(), 0755), 0);
    host::SetDrive('C', {dir(), std::string("WORK")});
    MakeFile(Path("WORK/a.txt"), "abc");
    MakeFile(Path("WORK/b.txt"), "abd");
    struct Case {
        uint16_t cap;
        std::string handedBack;
    } cases[] = {
        {255, "C:\\WORK\\AAWFHRIE."},
        {17, "C:\\WORK\\AAWFHRIE."},
        {16, "AAWFHRIE."},
        {9, "AAWFHRIE."},
        {8, "AAWFHRIE"},
        {7, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        testing::Outcome outcome = RunCompare("a.txt", "b.txt", c.cap);
        ASSERT_EQ(outcome.code, RC_OK);
        EXPECT_EQ(outcome.resultName, c.handedBack);
        EXPECT_EQ(Listing(Path("WORK")), (std::vector<std::string>{"AAWFHRIE", "a.txt", "b.txt"}));
        if (!c.handedBack.empty()) {
            // The name handed back reads the file back.
            FILEINFO info{};
            StoreShortStr(info.Name, kShortStrCapacity, c.handedBack);
            ASSERT_EQ(OPENCOMPAREFILE(&info), RC_OK);
            EXPECT_EQ(GETCOMPAREERRNUM(&info), 1);
            CLOSECOMPAREFILE(&info);
        }
        EXPECT_EQ(Hex(ReadFile(Path("WORK/AAWFHRIE"))), Hex(ResultBytes(0, 0, 0, {{3, 'c', 'd'}})));
        ASSERT_EQ(unlink(Path("WORK/AAWFHRIE").c_str()), 0);
    }
}

// A file that appears under the free name between its probe and the create.
uint16_t ProbeMissesAawfhrie(const char* name, uint16_t* handle) {
    if (std::strcmp(name, "AAWFHRIE") == 0) return RC_FILENOTFOUND;
    return host::DefaultTable().OpenExisting(name, handle);
}

TEST_F(CompareFileTest, AnExistingFileUnderTheFreeNameIsNeverCutOrFollowed) {
    MakeFile(Path("a.txt"), "abc");
    MakeFile(Path("b.txt"), "abd");
    struct Case {
        const char* what;
        void (*plant)(const std::string& dir);
    } cases[] = {
        {"a file bearing the first name",
         [](const std::string& d) { WriteFile(d + "/AAWFHRIE", "precious"); }},
        {"a file that the probe did not see",
         [](const std::string& d) {
             WriteFile(d + "/AAWFHRIE", "precious");
             host::Table().OpenExisting = ProbeMissesAawfhrie;
         }},
        {"a symbolic link to nowhere",
         [](const std::string& d) { ASSERT_EQ(symlink("target", (d + "/AAWFHRIE").c_str()), 0); }},
        {"a symbolic link to a file",
         [](const std::string& d) {
             WriteFile(d + "/target", "precious");
             ASSERT_EQ(symlink("target", (d + "/AAWFHRIE").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(dir());
        std::string plantedLink(64, '\0');
        ssize_t linkLength = readlink(Path("AAWFHRIE").c_str(), plantedLink.data(), plantedLink.size());
        std::string plantedData = ReadFile(Path("AAWFHRIE"));

        testing::Outcome outcome = RunCompare("a.txt", "b.txt");
        ASSERT_EQ(outcome.code, RC_OK);
        // The next name of the same sequence.
        EXPECT_EQ(testing::FreeNameOf(outcome.resultName), "JLCMBVBH");
        EXPECT_EQ(Hex(ReadFile(Path("JLCMBVBH"))), Hex(ResultBytes(0, 0, 0, {{3, 'c', 'd'}})));
        // What was planted is as it was; a link was not followed.
        std::string linkNow(64, '\0');
        EXPECT_EQ(readlink(Path("AAWFHRIE").c_str(), linkNow.data(), linkNow.size()), linkLength);
        EXPECT_EQ(ReadFile(Path("AAWFHRIE")), plantedData);
        if (linkLength < 0) { EXPECT_EQ(plantedData, "precious"); }

        host::ResetTable();
        testing::FixClock({0, 0, 0, 0});
        unlink(Path("AAWFHRIE").c_str());
        unlink(Path("JLCMBVBH").c_str());
        unlink(Path("target").c_str());
    }
}

// Sparse files that the 32-bit positions and sizes cannot describe.
bool MakeSparse(const std::string& path, off_t size) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, size) == 0;
    close(fd);
    if (ok) testing::SetMtime(path, testing::kSomeTime);
    return ok;
}

TEST_F(CompareFileTest, FilesOfTwoGibibytesOrMoreAreRefusedBeforeAnythingIsMade) {
    constexpr off_t kTwoGiB = off_t{1} << 31;
    struct Case {
        off_t size1, size2;
        bool readOnlyFirst;
        uint8_t code;
    } cases[] = {
        {kTwoGiB, 10, false, RC_FILETOOLARGE},
        {10, kTwoGiB, false, RC_FILETOOLARGE},
        {kTwoGiB, 10, true, RC_FILETOOLARGE},
        {5 * kTwoGiB + 3, 5 * kTwoGiB + 3, false, RC_FILETOOLARGE},
        // The largest size the file can describe is compared.
        {kTwoGiB - 1, 10, false, RC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size1) + " / " + std::to_string(c.size2));
        if (!MakeSparse(Path("one"), c.size1) || !MakeSparse(Path("two"), c.size2)) {
            GTEST_SKIP() << "no sparse files of this size here";
        }
        if (c.readOnlyFirst) { ASSERT_EQ(chmod(Path("one").c_str(), 0444), 0); }
        struct stat before = StatOf(Path("one"));
        std::vector<std::string> listing = Listing(dir());

        testing::Outcome outcome = RunCompare("one", "two");
        EXPECT_EQ(outcome.code, c.code);
        struct stat after = StatOf(Path("one"));
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        if (c.code == RC_FILETOOLARGE) {
            EXPECT_EQ(outcome.resultName, testing::kUntouched);
            EXPECT_EQ(Listing(dir()), listing);
        } else {
            // Ten bytes of zeros against ten more zeros: no difference, but
            // the sizes differ.
            EXPECT_EQ(Hex(ResultOf(outcome)), Hex(ResultBytes(1, 0, 0, {})));
            unlink(Path(testing::FreeNameOf(outcome.resultName)).c_str());
        }
        chmod(Path("one").c_str(), 0644);
        unlink(Path("one").c_str());
        unlink(Path("two").c_str());
    }
}

// --- Fatal errors ----------------------------------------------------------

uint16_t AlwaysTaken(const char*, uint16_t*) { return 80; }

// The second file's handle, and reads on it that come short.
uint16_t secondHandle = 0;
uint16_t OpenNotingSecond(const char* name, uint16_t* handle) {
    uint16_t code = host::DefaultTable().OpenForReading(name, handle);
    size_t n = std::strlen(name);
    if (code == 0 && (std::strcmp(name, "two") == 0 || (n >= 4 && std::strcmp(name + n - 4, "\\two") == 0)))
        secondHandle = *handle;
    return code;
}
uint16_t ShortOnSecond(uint16_t handle, void* buffer, size_t count, size_t* done) {
    if (handle == secondHandle && count > 1) --count;
    return host::DefaultTable().Read(handle, buffer, count, done);
}

TEST_F(CompareFileTest, FailuresAfterTheCreateEndTheCallerAtTheirOwnCheck) {
    MakeFile(Path("one"), "abcdef");
    MakeFile(Path("two"), "abcxyz");
    ASSERT_EQ(chmod(Path("one").c_str(), 0444), 0);

    // No free name can be had: every create finds its name taken.
    EXPECT_EXIT(
        {
            host::Table().CreateNew = AlwaysTaken;
            RunCompare("one", "two");
        },
        ::testing::ExitedWithCode(80), testing::FatalLine(80, site::kCompareCreateResult));
    EXPECT_EQ(Listing(dir()), (std::vector<std::string>{"one", "two"}));

    // The second file delivers fewer bytes than the first.
    EXPECT_EXIT(
        {
            host::Table().OpenForReading = OpenNotingSecond;
            host::Table().Read = ShortOnSecond;
            RunCompare("one", "two");
        },
        ::testing::ExitedWithCode(RC_DISKREAD),
        testing::FatalLine(RC_DISKREAD, site::kCompareReadSecond));
    // The unfinished result file is removed; the compared file is still
    // read-only: it was only read.
    EXPECT_EQ(Listing(dir()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(StatOf(Path("one")).st_mode & 0777, 0444u);
}

TEST_F(CompareFileTest, AGoneCurrentDirectoryEndsTheCallerAtTheCreate) {
    ASSERT_EQ(mkdir(Path("data").c_str(), 0755), 0);
    MakeFile(Path("data/one"), "abc");
    MakeFile(Path("data/two"), "abd");
    ASSERT_EQ(chmod(Path("data/one").c_str(), 0444), 0);
    std::string first = ShortDosDir() + "\\data\\one";
    std::string second = ShortDosDir() + "\\data\\two";
    ASSERT_EQ(mkdir(Path("gone").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (chdir(Path("gone").c_str()) != 0 || rmdir(Path("gone").c_str()) != 0) _exit(99);
            RunCompare(first, second);
        },
        // The file system's own reason for the failed create, whichever it is.
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 99; },
        "^Runtime error [0-9]{3} at 0001:0400\\.\n$");
    EXPECT_EQ(Listing(Path("data")), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(StatOf(Path("data/one")).st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace kestravo
