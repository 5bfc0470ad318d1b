// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/compare_file.h"
#include "compare/compare_file_fixture.h"
#include "compare/compare_support.h"
#include "frame/check_sites.h"
#include "frame/library_state.h"
#include "frame/run_error.h"
#include "host/common/drives.h"
#include "host/host.h"
#include "kestravo.h"
#include "support/fault_support.h"
#include "support/host_files.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

using testing::CompareFileTest;
using testing::Diff;
using testing::FileMark;
using testing::MarkOf;
using testing::Hex;
using testing::Listing;
using testing::MakeFile;
using testing::ReadFile;
using testing::ResultBytes;
using testing::RunCompare;
using testing::TempDirTest;
using testing::WriteFile;
using testing::RecordsOf;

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
        EXPECT_TRUE(testing::RemoveFile(Path(testing::FreeNameOf(outcome.resultName))));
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
        EXPECT_TRUE(testing::RemoveFile(Path(testing::FreeNameOf(outcome.resultName))));
    }
}

// A name in either case, in full with either drive letter, through a hard
// or a symbolic link (where the host makes one): one file.
TEST_F(CompareFileTest, OneFileUnderTwoNamesGivesSevenAndCreatesNothing) {
    MakeFile(Path("a.txt"), "abc");
    ASSERT_TRUE(testing::MakeHardLink(Path("a.txt"), Path("hard.txt")));
    const bool links = testing::MakeSymbolicLink("a.txt", Path("soft.txt"));
    ASSERT_TRUE(testing::MakeDirectory(Path("sub")));
    struct Case {
        std::string first, second;
        bool throughLink = false;
    } cases[] = {
        {"a.txt", "A.TXT"},
        // The current directory keeps its own spelling while the full path
        // is upper-cased by the split: different texts, one file.
        {"a.txt", ShortDosDir() + "\\a.txt"},
        {"A.TXT", ShortDosDir() + "\\A.TXT"},
        {ShortDosDir() + "\\a.txt", "c" + ShortDosDir().substr(1) + "\\a.txt"},
        {"a.txt", "a.txt."},
        {"a.txt", "sub\\..\\a.txt"},
        {"a.txt", "hard.txt"},
        {"soft.txt", "a.txt", true},
        // Neither there, and both lead to one host path.
        {"missing", "missing."},
        {"missing", "sub\\..\\missing"},
    };
    std::vector<std::string> before = Listing(dir());
    for (const Case& c : cases) {
        if (c.throughLink && !links) continue;
        SCOPED_TRACE(c.first + " / " + c.second);
        testing::Outcome outcome = RunCompare(c.first, c.second);
        EXPECT_EQ(outcome.code, RC_SAMECOMPARE);
        EXPECT_EQ(outcome.resultName, testing::kUntouched);
    }
    EXPECT_EQ(Listing(dir()), before);
    if (!links) GTEST_SKIP() << "the row through a symbolic link: " << testing::NoSymbolicLinks();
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
        // Two missing names that differ in case lead to two host paths on
        // POSIX, to one on Windows.
        {"missing", "MISSING.", testing::kWindowsHost ? RC_SAMECOMPARE : RC_FILENOTFOUND},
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
    testing::SetMtime(Path("ro.txt"), testing::kSomeTime, 123456789);
    testing::SetMtime(Path("rw.txt"), testing::kSomeTime, 987654321);
    ASSERT_TRUE(testing::MakeReadOnly(Path("ro.txt")));
    const FileMark ro = MarkOf(Path("ro.txt"));
    const FileMark rw = MarkOf(Path("rw.txt"));

    testing::Outcome outcome = RunCompare("ro.txt", "rw.txt");
    ASSERT_EQ(outcome.code, RC_OK);
    // Read-only against writable: the attribute words differ; the times pack
    // to one 2-second stamp.
    EXPECT_EQ(Hex(ResultOf(outcome)), Hex(ResultBytes(0, 1, 0, {{3, 'c', 'd'}})));

    // Mode or attributes, the time to the host's finest unit, the change
    // time and the contents as they were.
    for (auto [path, old] : {std::pair{Path("ro.txt"), ro}, std::pair{Path("rw.txt"), rw}}) {
        const FileMark now = MarkOf(path);
        EXPECT_EQ(now.mode, old.mode) << path;
        EXPECT_EQ(now.modified, old.modified) << path;
        EXPECT_EQ(now.changed, old.changed) << path;
    }
    EXPECT_EQ(ReadFile(Path("ro.txt")), "abc");
    EXPECT_EQ(ReadFile(Path("rw.txt")), "abd");
}

// The full path when it fits the caller's buffer; else the name relative to
// the working directory (with its final dot, or without when only the eight
// letters fit); else nothing. Never a cut name.
TEST_F(CompareFileTest, TheFileIsMadeUnderItsWholeNameAndNeverHandedBackCut) {
    // On POSIX drive C rooted at the temporary directory, standing in \WORK;
    // on Windows the working directory WORK on the directory's own drive.
    ASSERT_TRUE(testing::MakeDirectory(Path("WORK")));
    if (testing::kWindowsHost) {
        ASSERT_TRUE(testing::ChangeDirectory(Path("WORK")));
    } else {
        host::SetDrive('C', {dir(), std::string("WORK")});
    }
    const std::string full = (testing::kWindowsHost ? testing::DosCwd() : "C:\\WORK") + "\\AAWFHRIE.";
    ASSERT_LE(full.size(), 255u);
    const uint16_t fits = static_cast<uint16_t>(full.size());
    MakeFile(Path("WORK/a.txt"), "abc");
    MakeFile(Path("WORK/b.txt"), "abd");
    struct Case {
        uint16_t cap;
        std::string handedBack;
    } cases[] = {
        {255, full},
        {fits, full},
        {static_cast<uint16_t>(fits - 1), "AAWFHRIE."},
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
        ASSERT_TRUE(testing::RemoveFile(Path("WORK/AAWFHRIE")));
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
    // Each plant tells whether it was made: a symbolic link only where the
    // host makes one.
    struct Case {
        const char* what;
        bool (*plant)(const std::string& dir);
    } cases[] = {
        {"a file bearing the first name",
         [](const std::string& d) {
             WriteFile(d + "/AAWFHRIE", "precious");
             return true;
         }},
        {"a file that the probe did not see",
         [](const std::string& d) {
             WriteFile(d + "/AAWFHRIE", "precious");
             host::Table().OpenExisting = ProbeMissesAawfhrie;
             return true;
         }},
        {"a symbolic link to nowhere",
         [](const std::string& d) { return testing::MakeSymbolicLink("target", d + "/AAWFHRIE"); }},
        {"a symbolic link to a file",
         [](const std::string& d) {
             WriteFile(d + "/target", "precious");
             return testing::MakeSymbolicLink("target", d + "/AAWFHRIE");
         }},
    };
    bool linksMissing = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant(dir())) {
            linksMissing = true;
            testing::RemoveFile(Path("target"));
            continue;
        }
        const std::string plantedLink = testing::LinkTarget(Path("AAWFHRIE"));
        std::string plantedData = ReadFile(Path("AAWFHRIE"));

        testing::Outcome outcome = RunCompare("a.txt", "b.txt");
        ASSERT_EQ(outcome.code, RC_OK);
        // The next name of the same sequence.
        EXPECT_EQ(testing::FreeNameOf(outcome.resultName), "JLCMBVBH");
        EXPECT_EQ(Hex(ReadFile(Path("JLCMBVBH"))), Hex(ResultBytes(0, 0, 0, {{3, 'c', 'd'}})));
        // What was planted is as it was; a link was not followed.
        EXPECT_EQ(testing::LinkTarget(Path("AAWFHRIE")), plantedLink);
        EXPECT_EQ(ReadFile(Path("AAWFHRIE")), plantedData);
        if (plantedLink.empty()) { EXPECT_EQ(plantedData, "precious"); }

        host::ResetTable();
        testing::FixClock({0, 0, 0, 0});
        testing::RemoveFile(Path("AAWFHRIE"));
        testing::RemoveFile(Path("JLCMBVBH"));
        testing::RemoveFile(Path("target"));
    }
    if (linksMissing) GTEST_SKIP() << "the rows of symbolic links: " << testing::NoSymbolicLinks();
}

// Sparse files that the 32-bit positions and sizes cannot describe.
bool MakeSparse(const std::string& path, int64_t size) {
    WriteFile(path, "");
    bool ok = testing::ResizeFile(path, size);
    if (ok) testing::SetMtime(path, testing::kSomeTime);
    return ok;
}

TEST_F(CompareFileTest, FilesOfTwoGibibytesOrMoreAreRefusedBeforeAnythingIsMade) {
    constexpr int64_t kTwoGiB = int64_t{1} << 31;
    struct Case {
        int64_t size1, size2;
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
        if (c.readOnlyFirst) { ASSERT_TRUE(testing::MakeReadOnly(Path("one"))); }
        const FileMark before = MarkOf(Path("one"));
        std::vector<std::string> listing = Listing(dir());

        testing::Outcome outcome = RunCompare("one", "two");
        EXPECT_EQ(outcome.code, c.code);
        const FileMark after = MarkOf(Path("one"));
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.modified, before.modified);
        if (c.code == RC_FILETOOLARGE) {
            EXPECT_EQ(outcome.resultName, testing::kUntouched);
            EXPECT_EQ(Listing(dir()), listing);
        } else {
            // Ten bytes of zeros against ten more zeros: no difference, but
            // the sizes differ.
            EXPECT_EQ(Hex(ResultOf(outcome)), Hex(ResultBytes(1, 0, 0, {})));
            testing::RemoveFile(Path(testing::FreeNameOf(outcome.resultName)));
        }
        testing::MakeWritable(Path("one"));
        testing::RemoveFile(Path("one"));
        testing::RemoveFile(Path("two"));
    }
}

// --- Fatal errors ----------------------------------------------------------

uint16_t AlwaysTaken(const char*, uint16_t*) { return 80; }

// The search's probe of a candidate, eight capital letters: not there, as
// the real probe finds in this directory. Windows only: under wine the
// search's 65536 real probes take about a minute.
uint16_t CandidateNotThere(const char* name, uint16_t* handle) {
    const bool candidate =
        std::strlen(name) == 8 && std::all_of(name, name + 8, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (candidate) return RC_FILENOTFOUND;
    return host::DefaultTable().OpenExisting(name, handle);
}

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
    ASSERT_TRUE(testing::MakeReadOnly(Path("one")));
    const FileMark readOnly = MarkOf(Path("one"));

    // No free name can be had: every create finds its name taken.
    KESTRAVO_EXPECT_FATAL(
        {
            host::Table().CreateNew = AlwaysTaken;
            if (testing::kWindowsHost) host::Table().OpenExisting = CandidateNotThere;
            RunCompare("one", "two");
        },
        80, site::kCompareCreateResult);
    EXPECT_EQ(Listing(dir()), (std::vector<std::string>{"one", "two"}));

    // The second file delivers fewer bytes than the first.
    KESTRAVO_EXPECT_FATAL(
        {
            host::Table().OpenForReading = OpenNotingSecond;
            host::Table().Read = ShortOnSecond;
            RunCompare("one", "two");
        },
        RC_DISKREAD, site::kCompareReadSecond);
    // The unfinished result file is removed; the compared file is still
    // read-only, its time and change time as they were: it was only read.
    EXPECT_EQ(Listing(dir()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(MarkOf(Path("one")), readOnly);
}

}  // namespace
}  // namespace kestravo
