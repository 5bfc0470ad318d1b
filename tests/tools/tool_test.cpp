// SPDX-License-Identifier: MIT
// Runs the built `kestravo` tool on real files, one fresh directory per case,
// and checks its exit status, its output and what it left on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/local_time.h"
#include "support/reachable_copy.h"
#include "support/temp_base.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using ::testing::Not;

struct Outcome {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// A local time as the tool reads and writes it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    return kestravo::testing::LocalSeconds(year, month, day, hour, minute, second);
}

void SetMtime(const fs::path& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct stat StatOf(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsResultFileName(const std::string& name) {
    return name.size() == 8 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Where the cases run: $TMPDIR, or /tmp when TMPDIR is deeper than the
// cases' full DOS names leave room for; and that directory as the patterns
// of the expected output spell it: the host path, the DOS directory ('\'
// separators), and that DOS directory inside a JSON string.
const std::string kTempBase = kestravo::testing::ShortTempBase(100);
std::string RegexOf(const std::string& text) {
    std::string re;
    for (char c : text) {
        if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr) re += '\\';
        re += c;
    }
    return re;
}
std::string DosOf(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
std::string JsonOf(const std::string& text) {
    std::string json;
    for (char c : text) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}
const std::string kTmpRe = RegexOf(kTempBase);
// Where the tool makes the result files it does not keep: TMPDIR as the
// tool reads it (the tests' own, which every child inherits), else /tmp.
std::string ToolTmpDir() {
    const char* given = std::getenv("TMPDIR");
    std::string dir = given != nullptr && *given != '\0' ? given : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
const std::string kTmpDosRe = RegexOf(DosOf(kTempBase));
const std::string kTmpJsonRe = RegexOf(JsonOf(DosOf(kTempBase)));

// How a case's child runs: as an unprivileged user (nobody when the tests
// run as root), with a limit on the size of the files it writes (a full
// disk), with standard output on /dev/full.
struct Child {
    bool unprivileged = false;
    rlim_t fileSizeLimit = 0;  // 0: none
    bool devFull = false;
};
constexpr uid_t kNobody = 65534;

// Each case runs in a fresh directory under kTempBase, kept short so that
// the full DOS names some cases build fit 255 characters. Output goes to files
// beside that directory, so that the case sees only its own files.
class ToolTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string base = kTempBase + "/ktool.XXXXXX";
        ASSERT_NE(mkdtemp(base.data()), nullptr) << base;
        base_ = base;
        dir_ = base_ / "w";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        // Read-only files do not stop the removal of their directory.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path At(const std::string& name) const { return dir_ / name; }

    Outcome Run(const std::vector<std::string>& args, const Child& child = {}) const {
        std::vector<std::string> argv = {KESTRAVO_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        return Exec(argv, child);
    }
    // Whether a case whose child runs as another user can run here; when
    // not, why: the reason to skip it.
    std::string CannotRunAsOtherUser() const {
        if (geteuid() != 0) return "";
        // The case's own directories are opened to it when it runs.
        if (const std::string closed = kestravo::testing::ClosedToOthers(base_.parent_path());
            !closed.empty())
            return closed + " is closed to other users";
        return Reachable().error();
    }
    // The tool and its library copied where another user can run them.
    const kestravo::testing::ReachableCopy& Reachable() const {
        if (!reachable_) {
            std::vector<std::string> libraries;
            if (*KESTRAVO_TOOL_LIBRARY) libraries.push_back(KESTRAVO_TOOL_LIBRARY);
            reachable_ = std::make_unique<kestravo::testing::ReachableCopy>(KESTRAVO_TOOL, libraries);
        }
        return *reachable_;
    }

    Outcome Exec(std::vector<std::string> argv, const Child& child = {}) const {
        const fs::path outPath = base_ / "stdout", errPath = base_ / "stderr";
        std::string libraryPath;
        if (child.unprivileged && geteuid() == 0) {
            // The child, another user, runs the tool from its reachable copy,
            // also where a shell command names it.
            const std::string tool = KESTRAVO_TOOL;
            for (std::string& arg : argv) {
                for (size_t at = arg.find(tool); at != std::string::npos;
                     at = arg.find(tool, at + Reachable().program().size()))
                    arg.replace(at, tool.size(), Reachable().program());
            }
            libraryPath = Reachable().dir();
        }
        if (child.unprivileged) {
            // The unprivileged child must reach its working directory and
            // write in it.
            chmod(base_.c_str(), 0755);
            chmod(dir_.c_str(), 0777);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(child.devFull ? "/dev/full" : outPath.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const fs::path& cwd = cwd_.empty() ? dir_ : cwd_;
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(cwd.c_str()) != 0)
                _exit(127);
            if (child.fileSizeLimit != 0) {
                // A full disk: writes beyond the limit fail with EFBIG, since
                // the tool ignores the SIGXFSZ that would end it otherwise
                // (it is not ignored here, whatever the test runner does).
                const struct rlimit limit = {child.fileSizeLimit, child.fileSizeLimit};
                signal(SIGXFSZ, SIG_DFL);
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            }
            if (child.unprivileged && geteuid() == 0) {
                // As nobody, so that permissions hold for root's test runs too.
                if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                    _exit(127);
            }
            if (!libraryPath.empty() && setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1) != 0) _exit(127);
            // The drive table is read when the library loads: in the child.
            if (drives_ && setenv("KESTRAVO_DRIVES", drives_->c_str(), 1) != 0) _exit(127);
            if (tmpdir_ && setenv("TMPDIR", tmpdir_->c_str(), 1) != 0) _exit(127);
            std::vector<char*> raw;
            for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
            raw.push_back(nullptr);
            // A program named without a directory is looked up on PATH.
            execvp(raw[0], raw.data());
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = child.devFull ? std::string() : Slurp(outPath);
        outcome.err = Slurp(errPath);
        return outcome;
    }

    // The names in the working directory, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    int ResultFilesLeft() const {
        const auto names = Listing();
        return static_cast<int>(std::count_if(names.begin(), names.end(), IsResultFileName));
    }

protected:
    fs::path base_;
    fs::path dir_;
    fs::path cwd_;                       // where the tool runs, when not in dir_
    std::optional<std::string> drives_;  // KESTRAVO_DRIVES for the tool, when set
    std::optional<std::string> tmpdir_;  // TMPDIR for the tool, when set
    mutable std::unique_ptr<kestravo::testing::ReachableCopy> reachable_;  // made on first use
};

// A compare result file written by hand: header, flags, count, records.
std::string ResultFile(uint8_t sizeFlag, uint8_t attrFlag, uint8_t timeFlag,
                       const std::vector<std::tuple<int32_t, uint8_t, uint8_t>>& records) {
    std::string bytes = "Compfilev1.0";
    bytes += static_cast<char>(sizeFlag);
    bytes += static_cast<char>(attrFlag);
    bytes += static_cast<char>(timeFlag);
    auto put32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(static_cast<uint32_t>(records.size()));
    for (const auto& [position, b1, b2] : records) {
        put32(static_cast<uint32_t>(position));
        bytes += static_cast<char>(b1);
        bytes += static_cast<char>(b2);
    }
    return bytes;
}

// ---- The table of commands -------------------------------------------------

struct FileSpec {
    std::string name;  // ending in '/': a directory (contents and mode unused)
    std::string contents;
    mode_t mode = 0644;
    time_t mtime = 0;  // 0: leave as created
};

struct Case {
    std::string name;
    std::vector<FileSpec> files;
    std::vector<std::string> args;
    int status;
    Matcher<const std::string&> out;
    Matcher<const std::string&> err;
    // The working directory's names afterwards; empty: not checked.
    std::vector<std::string> after;
    // Further checks of the effect on disk.
    std::function<void(const ToolTest&, const Outcome&)> check;
};

const time_t kStamp = LocalTime(2001, 2, 3, 4, 5, 6);

const std::string kSummarySame3 =
    "size:        same \\(3 and 3 bytes\\)\n"
    "attributes:  same\n"
    "time stamp:  same\n"
    "differences: 0 bytes\n";

std::vector<Case> Cases() {
    const std::string tool = KESTRAVO_TOOL;
    const std::string abc = "abc", abd = "abd";
    const std::string tenA = "abcdefghij", tenB = "aXYZefgQij";
    const std::string shown = ResultFile(0, 2, 0, {{2, 'b', 'X'}, {3, 'c', 'Y'}, {12, 1, 0377}});
    std::vector<Case> cases = {
        // compare: summary, listing, ranges, JSON, keep, errors.
        {"CompareEqualFiles", {{"a", abc, 0644, kStamp}, {"b", abc, 0644, kStamp}},
         {"compare", "a", "b"}, 0,
         MatchesRegex("result file: " + RegexOf(ToolTmpDir()) +
                      "/kestravo-[^/]+/[A-Z]{8} \\(removed\\)\n" + kSummarySame3),
         IsEmpty(), {"a", "b"}, nullptr},
        {"CompareDifferentContents", {{"a", abc, 0644, kStamp}, {"b", abd, 0644, kStamp}},
         {"compare", "a", "b"}, 1, HasSubstr("\ndifferences: 1 byte\n"), IsEmpty(), {"a", "b"},
         nullptr},
        {"CompareReportsPropertiesInWords", {{"a", abc, 0444, kStamp}, {"b", "abcdef"}},
         {"compare", "a", "b"}, 1,
         HasSubstr("size:        different (3 and 6 bytes)\nattributes:  different\n"
                   "time stamp:  different\ndifferences: 0 bytes\n"),
         IsEmpty(), {"a", "b"},
         [](const ToolTest& t, const Outcome&) {
             // The compared files keep their attributes and time stamps.
             EXPECT_EQ(StatOf(t.At("a")).st_mode & 0777, 0444u);
             EXPECT_EQ(StatOf(t.At("a")).st_mtime, kStamp);
         }},
        {"CompareList", {{"a", tenA}, {"b", tenB}}, {"compare", "-l", "a", "b"}, 1,
         Eq(" 2 142 130\n 3 143 131\n 4 144 132\n 8 150 121\n"), IsEmpty(), {"a", "b"},
         nullptr},
        {"CompareListNotesTheShorterFile", {{"a", "abc"}, {"b", "abdef"}},
         {"compare", "--list", "a", "b"}, 1, Eq("3 143 144\n"),
         Eq("kestravo compare: EOF on 'a' after byte 3\n"), {"a", "b"}, nullptr},
        {"CompareRanges", {{"a", tenA}, {"b", tenB}}, {"compare", "--ranges", "a", "b"}, 1,
         Eq("2-4: 3 bytes differ\n8: 1 byte differs\n"), IsEmpty(), {"a", "b"}, nullptr},
        {"CompareJson", {{"a", abc, 0644, kStamp}, {"b", abd, 0644, kStamp}},
         {"compare", "--json", "a", "b"}, 1,
         MatchesRegex("\\{\n"
                      "  \"schema\": 1,\n"
                      "  \"file1\": \"a\",\n  \"file2\": \"b\",\n"
                      "  \"same_file\": false,\n"
                      "  \"result_file\": \"" + RegexOf(ToolTmpDir()) + "/kestravo-[^/]+/[A-Z]{8}\",\n"
                      "  \"dos_name\": \"([A-Z]:\\\\\\\\[^\"]*\\\\\\\\)?[A-Z]{8}\\.\",\n"
                      "  \"kept\": false,\n"
                      "  \"size1\": 3,\n  \"size2\": 3,\n"
                      "  \"flags\": 7,\n"
                      "  \"size\": \"same\",\n  \"attributes\": \"same\",\n"
                      "  \"time_stamp\": \"same\",\n"
                      "  \"count\": 1,\n"
                      "  \"records\": \\[\n"
                      "    \\{\"position\": 3, \"byte1\": 99, \"byte2\": 100\\}\n"
                      "  \\]\n"
                      "\\}\n"),
         IsEmpty(), {"a", "b"}, nullptr},
        {"CompareKeepLeavesTheResultFile", {{"a", abc}, {"b", abd}},
         {"compare", "--keep", "a", "b"}, 1,
         MatchesRegex("result file: " + kTmpRe + "/ktool\\.[^/]+/w/[A-Z]{8} \\(kept\\)\n.*"), IsEmpty(), {},
         [](const ToolTest& t, const Outcome& o) {
             EXPECT_EQ(t.ResultFilesLeft(), 1);
             // The printed name is the file, and it reads back with show.
             const std::string path = o.out.substr(13, o.out.find(' ', 13) - 13);
             EXPECT_EQ(Slurp(path).size(), 19u + 6u);
             const Outcome shown = t.Run({"show", "-l", path});
             EXPECT_EQ(shown.status, 1);
             EXPECT_EQ(shown.out, "3 143 144\n");
         }},
        {"CompareFileWithItself", {{"a", abc}}, {"compare", "a", "A"}, 0,
         Eq("a and A: the two names are the same file (7)\n"), IsEmpty(), {"a"}, nullptr},
        {"CompareTwoOutputForms", {{"a", abc}, {"b", abd}}, {"compare", "-l", "--json", "a", "b"},
         2, IsEmpty(), HasSubstr("Usage: kestravo compare"), {"a", "b"}, nullptr},
        {"CompareOneOperand", {{"a", abc}}, {"compare", "a"}, 2, IsEmpty(),
         HasSubstr("missing operand"), {"a"}, nullptr},
        {"CompareNameTooLong", {{"a", abc}}, {"compare", "a", std::string(256, 'n')}, 2,
         IsEmpty(), HasSubstr("name too long: 256 characters"), {"a"}, nullptr},
        // -s: the exit status alone, not a word on trouble either (as cmp -s).
        {"CompareQuietSame", {{"a", abc}, {"b", abc}}, {"compare", "-s", "a", "b"}, 0, IsEmpty(),
         IsEmpty(), {"a", "b"}, nullptr},
        {"CompareQuietDifferent", {{"a", abc}, {"b", abd}}, {"compare", "--quiet", "a", "b"}, 1,
         IsEmpty(), IsEmpty(), {"a", "b"}, nullptr},
        {"CompareQuietLonger", {{"a", abc}, {"b", "abcd"}}, {"compare", "--silent", "a", "b"}, 1,
         IsEmpty(), IsEmpty(), {"a", "b"}, nullptr},
        {"CompareQuietTrouble", {{"a", abc}}, {"compare", "-s", "a", "nosuch"}, 2, IsEmpty(),
         IsEmpty(), {"a"}, nullptr},
        {"CompareQuietKeep", {{"a", abc}, {"b", abd}}, {"compare", "-s", "--keep", "a", "b"}, 1,
         IsEmpty(), IsEmpty(), {},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(t.ResultFilesLeft(), 1); }},
        {"CompareQuietAndList", {{"a", abc}, {"b", abd}}, {"compare", "-s", "-l", "a", "b"}, 2,
         IsEmpty(), HasSubstr("-s excludes -l, --ranges and --json"), {"a", "b"}, nullptr},
        {"CompareListGoneWhenThePipeCloses",
         {{"a", std::string(200000, 'a')}, {"b", std::string(200000, 'b')}},
         {"/bin/sh", "-c", std::string(KESTRAVO_TOOL) + " compare -l a b | head -n 1"}, 0,
         Eq("     1 141 142\n"), IsEmpty(), {"a", "b"}, nullptr},

        // show: a result file from any writer.
        {"ShowSummary", {{"r.cmp", shown}}, {"show", "r.cmp"}, 1,
         Eq("result file: r.cmp\nsize:        same\nattributes:  different\n"
            "time stamp:  same\ndifferences: 3 bytes\n"),
         IsEmpty(), {"r.cmp"}, nullptr},
        {"ShowList", {{"r.cmp", shown}}, {"show", "-l", "r.cmp"}, 1,
         Eq(" 2 142 130\n 3 143 131\n12   1 377\n"), IsEmpty(), {"r.cmp"}, nullptr},
        {"ShowRanges", {{"r.cmp", shown}}, {"show", "--ranges", "r.cmp"}, 1,
         Eq("2-3: 2 bytes differ\n12: 1 byte differs\n"), IsEmpty(), {"r.cmp"}, nullptr},
        // Runs end where a position is missing: two apart are two runs.
        {"ShowRangesTwoApart",
         {{"r.cmp", ResultFile(0, 0, 0, {{5, 'a', 'b'}, {7, 'a', 'b'}, {8, 'a', 'b'}, {10, 'a', 'b'},
                                         {13, 'a', 'b'}})}},
         {"show", "--ranges", "r.cmp"}, 1,
         Eq("5: 1 byte differs\n7-8: 2 bytes differ\n10: 1 byte differs\n13: 1 byte differs\n"),
         IsEmpty(), {"r.cmp"}, nullptr},
        {"ShowJson", {{"r.cmp", ResultFile(1, 0, 0, {{7, 'x', 'y'}})}}, {"show", "--json", "r.cmp"},
         1,
         Eq("{\n  \"schema\": 1,\n  \"result_file\": \"r.cmp\",\n  \"flags\": 6,\n  \"size\": \"different\",\n"
            "  \"attributes\": \"same\",\n  \"time_stamp\": \"same\",\n  \"count\": 1,\n"
            "  \"records\": [\n    {\"position\": 7, \"byte1\": 120, \"byte2\": 121}\n  ]\n}\n"),
         IsEmpty(), {"r.cmp"}, nullptr},
        {"ShowEqual", {{"r.cmp", ResultFile(0, 0, 1, {})}}, {"show", "r.cmp"}, 0,
         HasSubstr("time stamp:  different\ndifferences: 0 bytes\n"), IsEmpty(), {"r.cmp"},
         nullptr},

        // copy and move.
        {"CopyCarriesAttributesAndTimeStamp", {{"src", "data", 0444, kStamp}},
         {"copy", "src", "dst"}, 0, IsEmpty(), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("dst")), "data");
             EXPECT_EQ(StatOf(t.At("dst")).st_mode & 0777, 0444u);
             EXPECT_EQ(StatOf(t.At("dst")).st_mtime, kStamp);
         }},
        {"CopyOverExisting", {{"src", "new"}, {"dst", "old contents"}}, {"copy", "src", "dst"},
         0, IsEmpty(), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "new"); }},
        {"CopyOntoItself", {{"src", "data"}}, {"copy", "src", "SRC"}, 2, IsEmpty(),
         HasSubstr("source and destination are the same file (1)"), {"src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("src")), "data"); }},
        {"Move", {{"src", "data", 0644, kStamp}}, {"move", "src", "dst"}, 0, IsEmpty(),
         IsEmpty(), {"dst"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("dst")), "data");
             EXPECT_EQ(StatOf(t.At("dst")).st_mtime, kStamp);
         }},
        // A directory as destination means "into it", as with cp and mv.
        {"CopyIntoDirectory", {{"src", "data", 0444, kStamp}, {"d/", ""}}, {"copy", "src", "d"}, 0,
         IsEmpty(), IsEmpty(), {"d", "src"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("d/src")), "data");
             EXPECT_EQ(StatOf(t.At("d/src")).st_mode & 0777, 0444u);
             EXPECT_EQ(StatOf(t.At("d/src")).st_mtime, kStamp);
         }},
        {"CopyIntoDirectoryReplacesItsEntry", {{"src", "new"}, {"d/", ""}}, {"copy", "src", "d/"}, 0,
         IsEmpty(), IsEmpty(), {"d", "src"},
         [](const ToolTest& t, const Outcome&) {
             WriteFile(t.At("d/src"), "older");
             EXPECT_EQ(t.Run({"copy", "src", "d/"}).status, 0);
             EXPECT_EQ(Slurp(t.At("d/src")), "new");
         }},
        {"CopySeveralIntoDirectory", {{"a", "1"}, {"b", "2"}, {"d/", ""}}, {"copy", "a", "b", "d"}, 0,
         IsEmpty(), IsEmpty(), {"a", "b", "d"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("d/a")), "1");
             EXPECT_EQ(Slurp(t.At("d/b")), "2");
         }},
        {"CopySeveralNeedDirectory", {{"a", "1"}, {"b", "2"}, {"c", "old"}}, {"copy", "a", "b", "c"},
         2, IsEmpty(), Eq("kestravo copy: target 'c' is not a directory\n"), {"a", "b", "c"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("c")), "old"); }},
        {"CopySeveralReportEachFailure", {{"a", "1"}, {"d/", ""}}, {"copy", "nosuch", "a", "d"}, 2,
         IsEmpty(), Eq("kestravo copy: cannot open 'nosuch': file not found (2)\n"),
         {"a", "d"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("d/a")), "1"); }},
        // A trailing separator promises a directory: no file of that name is made.
        {"CopyToTrailingSeparatorOfMissingDirectory", {{"a", "1"}}, {"copy", "a", "newname/"}, 2,
         IsEmpty(), Eq("kestravo copy: cannot copy 'a' to 'newname/': not a directory\n"), {"a"},
         nullptr},
        {"CopyToTrailingSeparatorOfFile", {{"a", "1"}, {"f", "keep"}}, {"copy", "a", "f\\"}, 2,
         IsEmpty(), Eq("kestravo copy: cannot copy 'a' to 'f\\': not a directory\n"), {"a", "f"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("f")), "keep"); }},
        {"CopySourceWithoutFileName", {{"d/", ""}}, {"copy", "d/", "e"}, 2, IsEmpty(),
         Eq("kestravo copy: cannot copy 'd/': it names no file\n"), {"d"}, nullptr},
        {"MoveIntoDirectory", {{"src", "data", 0644, kStamp}, {"d/", ""}}, {"move", "src", "d"}, 0,
         IsEmpty(), IsEmpty(), {"d"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("d/src")), "data");
             EXPECT_EQ(StatOf(t.At("d/src")).st_mtime, kStamp);
         }},
        {"MoveSeveralIntoDirectory", {{"a", "1"}, {"b", "2"}, {"d/", ""}}, {"move", "a", "b", "d/"}, 0,
         IsEmpty(), IsEmpty(), {"d"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("d/a")), "1");
             EXPECT_EQ(Slurp(t.At("d/b")), "2");
         }},
        {"MoveSeveralNeedDirectory", {{"a", "1"}, {"b", "2"}}, {"move", "a", "b", "c"}, 2,
         IsEmpty(), Eq("kestravo move: target 'c' is not a directory\n"), {"a", "b"}, nullptr},

        // copy and move: -n, -i, -v, -t, -T as in cp and mv.
        {"CopyNoClobberKeepsTheExistingFile", {{"src", "new"}, {"dst", "old"}},
         {"copy", "-n", "src", "dst"}, 0, IsEmpty(), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"CopyNoClobberFindsTheDestinationInAnotherCase", {{"src", "new"}, {"dst", "old"}},
         {"copy", "--no-clobber", "src", "DST"}, 0, IsEmpty(), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"CopyNoClobberVerboseCopiesAMissingFile", {{"src", "new"}}, {"copy", "-nv", "src", "dst"},
         0, Eq("'src' -> 'dst'\n"), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "new"); }},
        {"CopyInteractiveYes", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", "echo y | " + tool + " copy -i src dst"}, 0, IsEmpty(),
         Eq("kestravo copy: overwrite 'dst'? "), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "new"); }},
        {"CopyInteractiveNo", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", "echo no | " + tool + " copy --interactive src dst"}, 0, IsEmpty(),
         Eq("kestravo copy: overwrite 'dst'? "), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"CopyInteractiveAtTheEndOfTheInput", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", tool + " copy -i src dst </dev/null"}, 0, IsEmpty(),
         Eq("kestravo copy: overwrite 'dst'? "), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"CopyInteractiveAsksNothingForANewFile", {{"src", "new"}},
         {"/bin/sh", "-c", tool + " copy -i src dst </dev/null"}, 0, IsEmpty(), IsEmpty(),
         {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "new"); }},
        // Of -n and -i the one given last counts.
        {"CopyInteractiveThenNoClobber", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", "echo y | " + tool + " copy -i -n src dst"}, 0, IsEmpty(), IsEmpty(),
         {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"CopyNoClobberThenInteractive", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", "echo y | " + tool + " copy -ni src dst"}, 0, IsEmpty(),
         Eq("kestravo copy: overwrite 'dst'? "), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "new"); }},
        {"CopyIntoTargetDirectory", {{"a", "1"}, {"b", "2"}, {"d/", ""}},
         {"copy", "-vtd", "a", "b"}, 0, Eq("'a' -> 'd/a'\n'b' -> 'd/b'\n"), IsEmpty(),
         {"a", "b", "d"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(Slurp(t.At("d/a")), "1");
             EXPECT_EQ(Slurp(t.At("d/b")), "2");
         }},
        {"CopyIntoTargetDirectoryOfOneSource", {{"a", "1"}, {"d/", ""}},
         {"copy", "--target=d", "a"}, 0, IsEmpty(), IsEmpty(), {"a", "d"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("d/a")), "1"); }},
        {"CopyTargetDirectoryThatIsAFile", {{"a", "1"}, {"f", "keep"}}, {"copy", "-t", "f", "a"}, 2,
         IsEmpty(), Eq("kestravo copy: target 'f' is not a directory\n"), {"a", "f"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("f")), "keep"); }},
        {"CopyNoTargetDirectory", {{"a", "1"}, {"d/", ""}}, {"copy", "-T", "a", "d"}, 2, IsEmpty(),
         Eq("kestravo copy: cannot create 'd' (a directory): access denied (5)\n"), {"a", "d"},
         [](const ToolTest& t, const Outcome&) { EXPECT_FALSE(fs::exists(t.At("d/a"))); }},
        {"CopyNoTargetDirectoryTakesTwoOperands", {{"a", "1"}, {"b", "2"}, {"d/", ""}},
         {"copy", "-T", "a", "b", "d"}, 2, IsEmpty(), HasSubstr("kestravo copy: extra operand 'd'\n"),
         {"a", "b", "d"}, nullptr},
        {"CopyTargetDirectoryAndNoTargetDirectory", {{"a", "1"}, {"d/", ""}},
         {"copy", "-T", "-t", "d", "a"}, 2, IsEmpty(),
         HasSubstr("kestravo copy: -t and -T exclude each other\n"), {"a", "d"}, nullptr},
        {"CopyWithoutDestination", {{"a", "1"}}, {"copy", "a"}, 2, IsEmpty(),
         HasSubstr("kestravo copy: missing destination file operand after 'a'\n"), {"a"}, nullptr},
        {"CopyAmbiguousAbbreviation", {{"a", "1"}}, {"copy", "--no", "a", "b"}, 2, IsEmpty(),
         HasSubstr("kestravo copy: option '--no' is ambiguous; it may be '--no-clobber' or "
                   "'--no-target-directory'\n"),
         {"a"}, nullptr},
        {"MoveVerbose", {{"src", "data"}, {"d/", ""}}, {"move", "-v", "src", "d"}, 0,
         Eq("renamed 'src' -> 'd/src'\n"), IsEmpty(), {"d"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("d/src")), "data"); }},
        {"MoveNoClobberKeepsBoth", {{"src", "new"}, {"dst", "old"}}, {"move", "-n", "src", "dst"},
         0, IsEmpty(), IsEmpty(), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"MoveInteractiveNo", {{"src", "new"}, {"dst", "old"}},
         {"/bin/sh", "-c", "echo n | " + tool + " move -i src dst"}, 0, IsEmpty(),
         Eq("kestravo move: overwrite 'dst'? "), {"dst", "src"},
         [](const ToolTest& t, const Outcome&) { EXPECT_EQ(Slurp(t.At("dst")), "old"); }},
        {"MoveTargetDirectoryVerbose", {{"a", "1"}, {"d/", ""}}, {"move", "-v", "-t", "d", "a"}, 0,
         Eq("renamed 'a' -> 'd/a'\n"), IsEmpty(), {"d"}, nullptr},

        // exists, freename, split.
        {"ExistsWritable", {{"f", "x"}}, {"exists", "f"}, 0, Eq("ok (0)\n"), IsEmpty(), {"f"},
         nullptr},
        {"ExistsReadOnly", {{"f", "x", 0444}}, {"exists", "f"}, 1, Eq("access denied (5)\n"),
         IsEmpty(), {"f"}, nullptr},
        {"ExistsMissing", {}, {"exists", "f"}, 1, Eq("file not found (2)\n"), IsEmpty(), {},
         nullptr},
        {"FreeName", {{"f", "x"}}, {"freename"}, 0, MatchesRegex("[A-Z]{8}\n"), IsEmpty(), {"f"},
         [](const ToolTest& t, const Outcome& o) {
             EXPECT_FALSE(fs::exists(t.At(o.out.substr(0, 8))));
         }},
        {"SplitAbsolute", {}, {"split", "c:\\sub\\report.txt"}, 0,
         Eq("drive: C\ndir:   \\SUB\\\nname:  REPORT\next:   TXT\nfull:  C:\\SUB\\REPORT.TXT\n"),
         IsEmpty(), {}, nullptr},
        {"SplitRelative", {}, {"split", "x.y"}, 0,
         MatchesRegex("drive: C\ndir:   " + kTmpDosRe + "\\\\ktool\\.[^\\\\]+\\\\w\\\\\nname:  X\next:   Y\n"
                      "full:  C:" + kTmpDosRe + "\\\\ktool\\.[^\\\\]+\\\\w\\\\X\\.Y\n"),
         IsEmpty(), {}, nullptr},

        // info and setinfo.
        {"Info", {{"f", "hello", 0444, kStamp}}, {"info", "f"}, 0,
         Eq("name:       f\nattributes: R----A (0x21)\nsize:       5 bytes\n"
            "time stamp: 2001-02-03T04:05:06 (0x2A4320A3)\n"),
         IsEmpty(), {"f"}, nullptr},
        {"InfoMissing", {}, {"info", "f"}, 2, IsEmpty(), Eq("kestravo info: cannot open 'f': file not found (2)\n"),
         {}, nullptr},
        {"SetInfoBoth", {{"f", "x"}}, {"setinfo", "f", "--attr", "RA", "--time=2001-02-03T04:05:07"},
         0, IsEmpty(), IsEmpty(), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mode & S_IWUSR, 0u);
             // The time stamp counts seconds in steps of two.
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
             EXPECT_THAT(t.Run({"info", "f"}).out, HasSubstr("attributes: R----A (0x21)\n"));
         }},
        {"SetInfoTimeKeepsAttributes", {{"f", "x", 0444}}, {"setinfo", "f", "--time", "2001-02-03T04:05:06"},
         0, IsEmpty(), IsEmpty(), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mode & 0777, 0444u);
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"SetInfoAttrKeepsTime", {{"f", "x", 0444, kStamp}}, {"setinfo", "f", "--attr", "0x20"},
         0, IsEmpty(), IsEmpty(), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_NE(StatOf(t.At("f")).st_mode & S_IWUSR, 0u);
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"SetInfoBadTime", {{"f", "x", 0644, kStamp}}, {"setinfo", "f", "--time", "2001-02-30T00:00:00"},
         2, IsEmpty(), HasSubstr("bad time"), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"SetInfoBadAttr", {{"f", "x"}}, {"setinfo", "f", "--attr", "RX"}, 2, IsEmpty(),
         HasSubstr("bad attributes 'RX'"), {"f"}, nullptr},
        // Volume label and directory cannot be set: refused, the file untouched.
        {"SetInfoRefusesDirectoryLetter", {{"f", "x", 0644, kStamp}}, {"setinfo", "f", "--attr", "D"},
         2, IsEmpty(), HasSubstr("cannot set attributes 'D': only R, H, S and A"), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mode & 0777, 0644u);
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"SetInfoRefusesVolumeLetterAmongOthers", {{"f", "x", 0644, kStamp}},
         {"setinfo", "f", "--attr", "RV", "--time", "2002-02-02T02:02:02"}, 2, IsEmpty(),
         HasSubstr("cannot set attributes 'RV'"), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mode & 0777, 0644u);
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"SetInfoRefusesUnknownBits", {{"f", "x"}}, {"setinfo", "f", "--attr", "0x40"}, 2,
         IsEmpty(), HasSubstr("cannot set attributes '0x40'"), {"f"}, nullptr},
        {"SetInfoNothing", {{"f", "x"}}, {"setinfo", "f"}, 2, IsEmpty(),
         HasSubstr("nothing to set"), {"f"}, nullptr},
        {"SetInfoMissing", {}, {"setinfo", "f", "--attr", "A"}, 2, IsEmpty(),
         Eq("kestravo setinfo: cannot open 'f': file not found (2)\n"), {}, nullptr},

        // --json: one document per command, "schema": 1 first.
        {"ExistsJson", {{"f", "x", 0444}}, {"exists", "--json", "f"}, 1,
         Eq("{\n  \"schema\": 1,\n  \"name\": \"f\",\n  \"code\": 5,\n"
            "  \"message\": \"access denied\"\n}\n"),
         IsEmpty(), {"f"}, nullptr},
        {"InfoJson", {{"f", "hello", 0444, kStamp}}, {"info", "--json", "f"}, 0,
         Eq("{\n  \"schema\": 1,\n  \"name\": \"f\",\n  \"attributes\": \"R----A\",\n"
            "  \"attr\": 33,\n  \"size\": 5,\n  \"time_stamp\": \"2001-02-03T04:05:06\",\n"
            "  \"time\": 709042339\n}\n"),
         IsEmpty(), {"f"}, nullptr},
        {"InfoJsonMissing", {}, {"info", "--json", "f"}, 2, IsEmpty(),
         Eq("kestravo info: cannot open 'f': file not found (2)\n"), {}, nullptr},
        {"SplitJson", {}, {"split", "--json", "c:\\sub\\report.txt"}, 0,
         Eq("{\n  \"schema\": 1,\n  \"path\": \"c:\\\\sub\\\\report.txt\",\n"
            "  \"drive\": \"C\",\n  \"dir\": \"\\\\SUB\\\\\",\n  \"dir_cut\": false,\n"
            "  \"name\": \"REPORT\",\n  \"ext\": \"TXT\",\n"
            "  \"full\": \"C:\\\\SUB\\\\REPORT.TXT\"\n}\n"),
         IsEmpty(), {}, nullptr},
        {"VersionJson", {}, {"version", "--json"}, 0,
         MatchesRegex("\\{\n  \"schema\": 1,\n  \"tool\": \"[0-9]+\\.[0-9]+\\.[0-9]+\",\n"
                      "  \"library\": \"1\\.0\",\n  \"library_version\": 65536\n\\}\n"),
         IsEmpty(), {}, nullptr},
        {"ShowJsonSummary", {{"r.cmp", ResultFile(1, 0, 0, {{7, 'x', 'y'}})}},
         {"show", "--json", "--summary", "r.cmp"}, 1,
         Eq("{\n  \"schema\": 1,\n  \"result_file\": \"r.cmp\",\n  \"flags\": 6,\n"
            "  \"size\": \"different\",\n  \"attributes\": \"same\",\n  \"time_stamp\": \"same\",\n"
            "  \"count\": 1\n}\n"),
         IsEmpty(), {"r.cmp"}, nullptr},
        {"SummaryAndList", {{"a", abc}, {"b", abd}}, {"compare", "--summary", "-l", "a", "b"}, 2,
         IsEmpty(), HasSubstr("kestravo compare: --summary excludes -l and --ranges\n"), {"a", "b"},
         nullptr},
        {"CompareAmbiguousAbbreviation", {{"a", abc}, {"b", abd}}, {"compare", "--s", "a", "b"}, 2,
         IsEmpty(),
         HasSubstr("kestravo compare: option '--s' is ambiguous; it may be '--summary' or "
                   "'--silent'\n"),
         {"a", "b"}, nullptr},

        // version, help and the command line.
        // The GNU form: name and version (the version after the last space),
        // the library's version, copyright, licence, warranty.
        {"Version", {}, {"version"}, 0,
         MatchesRegex("kestravo [0-9]+\\.[0-9]+\\.[0-9]+\n"
                      "libkestravo 1\\.0\n"
                      "Copyright \\(C\\) [0-9]{4} The kestravo authors\\.\n"
                      "License MIT <https://opensource\\.org/licenses/MIT>\\.\n"
                      "This is free software: you are free to change and redistribute it\\.\n"
                      "There is NO WARRANTY, to the extent permitted by law\\.\n"),
         IsEmpty(), {}, nullptr},
        {"VersionOption", {}, {"--version"}, 0,
         AllOf(HasSubstr("\nlibkestravo 1.0\n"), HasSubstr("\nThere is NO WARRANTY")), IsEmpty(),
         {}, nullptr},
        {"ToolHelp", {}, {"--help"}, 0,
         AllOf(HasSubstr("Usage: kestravo COMMAND"), HasSubstr("  setinfo ")), IsEmpty(), {},
         nullptr},
        {"NoCommand", {}, {}, 2, IsEmpty(), HasSubstr("Usage: kestravo COMMAND"), {}, nullptr},
        {"UnknownCommand", {}, {"frobnicate"}, 2, IsEmpty(),
         HasSubstr("unknown command 'frobnicate'"), {}, nullptr},
        {"UnknownOption", {}, {"copy", "--force", "a", "b"}, 2, IsEmpty(),
         HasSubstr("unknown option '--force'"), {}, nullptr},
        {"ExtraOperand", {}, {"freename", "x"}, 2, IsEmpty(), HasSubstr("extra operand 'x'"), {},
         nullptr},
        {"OptionWithoutValue", {{"f", "x"}}, {"setinfo", "f", "--attr"}, 2, IsEmpty(),
         HasSubstr("option '--attr' requires a value"), {"f"}, nullptr},
        // The command line by getopt_long's rules.
        {"OptionAfterOperands", {{"a", tenA}, {"b", tenB}}, {"compare", "a", "b", "-l"}, 1,
         Eq(" 2 142 130\n 3 143 131\n 4 144 132\n 8 150 121\n"), IsEmpty(), {"a", "b"}, nullptr},
        {"LongOptionAbbreviated", {{"a", tenA}, {"b", tenB}}, {"compare", "--ra", "a", "b"}, 1,
         Eq("2-4: 3 bytes differ\n8: 1 byte differs\n"), IsEmpty(), {"a", "b"}, nullptr},
        {"AbbreviatedOptionsWithValues", {{"f", "x"}},
         {"setinfo", "--at=RA", "f", "--ti", "2001-02-03T04:05:06"}, 0, IsEmpty(), IsEmpty(), {"f"},
         [](const ToolTest& t, const Outcome&) {
             EXPECT_EQ(StatOf(t.At("f")).st_mode & 0777, 0444u);
             EXPECT_EQ(StatOf(t.At("f")).st_mtime, kStamp);
         }},
        {"LettersBundled", {{"a", abc}, {"b", abd}}, {"compare", "-ls", "a", "b"}, 2, IsEmpty(),
         HasSubstr("kestravo compare: -s excludes -l, --ranges and --json\n"), {"a", "b"}, nullptr},
        {"UnknownLetterInBundle", {{"a", abc}, {"b", abd}}, {"compare", "-lq", "a", "b"}, 2,
         IsEmpty(), HasSubstr("kestravo compare: unknown option '-q'\n"), {"a", "b"}, nullptr},
        {"FlagGivenAValue", {{"a", abc}, {"b", abd}}, {"compare", "--list=3", "a", "b"}, 2,
         IsEmpty(), HasSubstr("kestravo compare: option '--list' takes no value\n"), {"a", "b"},
         nullptr},
        {"DoubleDashEndsOptions", {{"-l", "x"}}, {"exists", "--", "-l"}, 0, Eq("ok (0)\n"),
         IsEmpty(), {"-l"}, nullptr},
        {"LoneDashIsAnOperand", {{"-", "x", 0444}}, {"exists", "-"}, 1, Eq("access denied (5)\n"),
         IsEmpty(), {"-"}, nullptr},
        {"HelpAbbreviated", {}, {"copy", "--he"}, 0, HasSubstr("Usage: kestravo copy "), IsEmpty(),
         {}, nullptr},
        {"HelpOfACommand", {}, {"help", "setinfo"}, 0,
         AllOf(HasSubstr("Usage: kestravo setinfo NAME"), HasSubstr("--attr BITS")), IsEmpty(), {},
         nullptr},
        {"HelpOfAnUnknownCommand", {}, {"help", "frobnicate"}, 2, IsEmpty(),
         HasSubstr("kestravo help: unknown command 'frobnicate'\n"), {}, nullptr},
    };
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToolCommandTest : public ToolTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ToolCommandTest, StatusOutputAndFiles) {
    const Case& c = GetParam();
    for (const FileSpec& f : c.files) {
        if (f.name.ends_with('/')) {  // a directory
            ASSERT_TRUE(fs::create_directory(At(f.name)));
            continue;
        }
        WriteFile(At(f.name), f.contents);
        if (f.mtime != 0) SetMtime(At(f.name), f.mtime);
        ASSERT_EQ(chmod(At(f.name).c_str(), f.mode), 0);
    }
    // A shell command line runs as it stands; anything else is the tool's arguments.
    const Outcome o =
        !c.args.empty() && c.args[0] == "/bin/sh" ? Exec(c.args) : Run(c.args);
    EXPECT_EQ(o.status, c.status) << "stdout:\n" << o.out << "stderr:\n" << o.err;
    EXPECT_THAT(o.out, c.out);
    EXPECT_THAT(o.err, c.err);
    if (!c.after.empty() || c.files.empty()) {
        EXPECT_EQ(Listing(), c.after);
    }
    if (c.check) c.check(*this, o);
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolCommandTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Whether the destination is a directory is the library's answer, so a DOS
// name in another case finds the directory as the copy itself would.
TEST_F(ToolTest, CopyIntoDirectoryNamedTheDosWay) {
    WriteFile(At("src.txt"), "data");
    fs::create_directory(At("Out"));
    std::string dosDir = "C:" + At("OUT").string();
    std::replace(dosDir.begin(), dosDir.end(), '/', '\\');
    const Outcome o = Run({"copy", "src.txt", dosDir});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(At("Out/src.txt")), "data");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Out", "src.txt"}));
}

// ---- The table of failures --------------------------------------------------
// Every failure ends with exit status 2 and one line on standard error that
// names the command, what it could not do, to which file, and why; nothing
// is printed on standard output and no result file is left behind.

struct Entry {
    std::string name;  // a name ending in '/' is a directory
    std::string contents;
    mode_t mode = 0;  // 0: 0644 for a file, 0755 for a directory
};

struct FailureCase {
    std::string name;
    std::vector<Entry> files;
    std::vector<std::string> args;  // /bin/sh first: a shell command line
    Child child;
    Matcher<const std::string&> err;
    // Every name under the working directory afterwards, sorted.
    std::vector<std::string> after;
};

std::string Bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

std::vector<FailureCase> FailureCases() {
    const std::string data = "some data\n";
    const std::string one = Bytes(20000, 1), two = Bytes(20000, 2);
    const std::string rec = ResultFile(0, 0, 0, {{1, 'a', 'b'}});
    std::string forged = rec, negative = rec, stopped = rec, shortHeader = rec.substr(0, 17);
    forged[15] = forged[16] = forged[17] = '\xFF';
    forged[18] = '\x7F';  // 2147483647 records announced, one there
    negative[15] = '\xFE';  // -2
    negative[16] = negative[17] = negative[18] = '\xFF';
    stopped[15] = 0;       // a comparison that ended before it set the count
    const Child nobody{true, 0, false};
    const Child full{false, 16384, false};
    const std::string tool = KESTRAVO_TOOL;
    return {
        {"CopyMissingSource", {}, {"copy", "nosuch", "b"}, {},
         Eq("kestravo copy: cannot open 'nosuch': file not found (2)\n"), {}},
        {"CopyIntoMissingFolder", {{"a", data}}, {"copy", "a", "nodir/b.txt"}, {},
         Eq("kestravo copy: cannot create 'nodir/b.txt': path not found (3)\n"), {"a"}},
        {"MoveIntoMissingFolder", {{"a", data}}, {"move", "a", "nodir/b.txt"}, {},
         Eq("kestravo move: cannot create 'nodir/b.txt': path not found (3)\n"), {"a"}},
        {"CopyDirectorySource", {{"d/", ""}}, {"copy", "d", "b"}, {},
         Eq("kestravo copy: cannot open 'd' (a directory): access denied (5)\n"), {"d"}},
        {"CopyIntoReadOnlyFolder", {{"a", data, 0666}, {"ro/", "", 0555}}, {"copy", "a", "ro/b"},
         nobody, Eq("kestravo copy: cannot create 'ro/b': access denied (5)\n"), {"a", "ro"}},
        // A target inside a folder that may not be searched is no
        // directory to copy into, nor known to be none: the copy goes to it
        // by name and says why it cannot be made; a target that must be a
        // directory says why it cannot be told.
        {"CopyIntoUnsearchableFolder", {{"a", data}, {"locked/", "", 0600}}, {"copy", "a", "locked/sub"},
         nobody, Eq("kestravo copy: cannot create 'locked/sub': access denied (5)\n"), {"a", "locked"}},
        {"MoveIntoUnsearchableFolder", {{"a", data}, {"locked/", "", 0600}}, {"move", "a", "locked/sub"},
         nobody, Eq("kestravo move: cannot create 'locked/sub': access denied (5)\n"), {"a", "locked"}},
        {"CopyIntoUnsearchableFolderAsDirectory", {{"a", data}, {"locked/", "", 0600}},
         {"copy", "a", "locked/sub/"}, nobody,
         Eq("kestravo copy: cannot copy 'a' to 'locked/sub/': access denied (5)\n"), {"a", "locked"}},
        {"CopyManyIntoUnsearchableFolder", {{"a", data}, {"b", data}, {"locked/", "", 0600}},
         {"copy", "a", "b", "locked/sub"}, nobody,
         Eq("kestravo copy: target 'locked/sub': access denied (5)\n"), {"a", "b", "locked"}},
        {"MoveOutOfReadOnlyFolder", {{"ro/", "", 0555}, {"ro/a", data, 0666}},
         {"move", "ro/a", "b"}, nobody,
         Eq("kestravo move: cannot erase 'ro/a': access denied (5)\n"), {"b", "ro", "ro/a"}},
        {"CompareMissingFile", {{"a", data}}, {"compare", "a", "nosuch"}, {},
         Eq("kestravo compare: cannot open 'nosuch': file not found (2)\n"), {"a"}},
        {"CompareDirectory", {{"a", data}, {"d/", ""}}, {"compare", "a", "d"}, {},
         Eq("kestravo compare: cannot open 'd' (a directory): access denied (5)\n"), {"a", "d"}},
        {"CompareKeepInReadOnlyFolder",
         {{"a", data, 0666}, {"b", data, 0666}, {"ro/", "", 0555}},
         {"/bin/sh", "-c", "cd ro && exec " + tool + " compare --keep ../a ../b"}, nobody,
         MatchesRegex("kestravo compare: cannot create a result file in "
                      "'" + kTmpRe + "/ktool\\.[^/]+/w/ro': access denied \\(5\\)\n"),
         {"a", "b", "ro"}},
        {"CompareOnFullDisk", {{"a", one}, {"b", two}}, {"compare", "a", "b"}, full,
         Eq("kestravo compare: cannot write a result file in '" + ToolTmpDir() +
            "': disk write error (101)\n"),
         {"a", "b"}},
        {"CompareKeepOnFullDisk", {{"a", one}, {"b", two}}, {"compare", "--keep", "a", "b"}, full,
         MatchesRegex("kestravo compare: cannot write a result file in "
                      "'" + kTmpRe + "/ktool\\.[^/]+/w': disk write error \\(101\\)\n"),
         {"a", "b"}},
        // COPYFILE answers a write that comes short with its own code and
        // leaves what it wrote of the copy.
        {"CopyOnFullDisk", {{"a", one + two}}, {"copy", "a", "b"}, full,
         Eq("kestravo copy: cannot write 'b': short write: fewer bytes written than read (6)\n"),
         {"a", "b"}},
        {"CompareListToFullOutput", {{"a", one}, {"b", two}}, {"compare", "-l", "a", "b"},
         {false, 0, true},
         Eq("kestravo compare: cannot write standard output: No space left on device\n"),
         {"a", "b"}},
        {"ShowMissingFile", {}, {"show", "r.cmp"}, {},
         Eq("kestravo show: cannot open 'r.cmp': file not found (2)\n"), {}},
        {"ShowDirectory", {{"d/", ""}}, {"show", "d"}, {},
         Eq("kestravo show: cannot open 'd' (a directory): access denied (5)\n"), {"d"}},
        {"ShowNotAResultFile", {{"r.cmp", "Compfilev1.1" + std::string(7, '\0')}},
         {"show", "r.cmp"}, {}, Eq("kestravo show: 'r.cmp': not a compare result file (8)\n"),
         {"r.cmp"}},
        {"ShowHeaderCut", {{"r.cmp", shortHeader}}, {"show", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': incomplete result file: 17 bytes, less than the 19-byte "
            "header\n"),
         {"r.cmp"}},
        {"ShowRecordsCut", {{"r.cmp", rec.substr(0, 23)}}, {"show", "-l", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': incomplete result file: 23 bytes where its header's "
            "1 record makes 25\n"),
         {"r.cmp"}},
        {"ShowForgedCount", {{"r.cmp", forged}}, {"show", "-l", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': incomplete result file: 25 bytes where its header's "
            "2147483647 records make 12884901901\n"),
         {"r.cmp"}},
        {"ShowNegativeCount", {{"r.cmp", negative}}, {"show", "--json", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': damaged result file: its header announces -2 records\n"),
         {"r.cmp"}},
        {"ShowRecordsAfterZeroCount", {{"r.cmp", stopped}}, {"show", "--ranges", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': damaged result file: 25 bytes where its header's "
            "0 records make 19\n"),
         {"r.cmp"}},
        // A name that reaches the file only through the library (another
        // case) gets the same answers as its host spelling.
        {"ShowHeaderCutUnderDosName", {{"r.cmp", shortHeader}}, {"show", "R.CMP"}, {},
         Eq("kestravo show: 'R.CMP': incomplete result file: 17 bytes, less than the 19-byte "
            "header\n"),
         {"r.cmp"}},
        {"ShowForgedCountUnderDosName", {{"r.cmp", forged}}, {"show", "-l", "R.CMP"}, {},
         Eq("kestravo show: 'R.CMP': incomplete result file: 25 bytes where its header's "
            "2147483647 records make 12884901901\n"),
         {"r.cmp"}},
        {"ShowStrayBytesUnderDosName", {{"r.cmp", rec + "xyz"}}, {"show", "R.CMP"}, {},
         Eq("kestravo show: 'R.CMP': damaged result file: 28 bytes where its header's "
            "1 record makes 25\n"),
         {"r.cmp"}},
        {"ShowRecordsAfterZeroCountUnderDosName", {{"r.cmp", stopped}}, {"show", "R.CMP"}, {},
         Eq("kestravo show: 'R.CMP': damaged result file: 25 bytes where its header's "
            "0 records make 19\n"),
         {"r.cmp"}},
        {"ShowStrayBytes", {{"r.cmp", rec + "xyz"}}, {"show", "r.cmp"}, {},
         Eq("kestravo show: 'r.cmp': damaged result file: 28 bytes where its header's "
            "1 record makes 25\n"),
         {"r.cmp"}},
    };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ToolFailureTest : public ToolTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // Every name under the working directory, sorted, as relative paths.
    std::vector<std::string> Tree() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            names.push_back(fs::relative(entry.path(), dir_).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(ToolFailureTest, NamesTheFileAndLeavesNothing) {
    const FailureCase& c = GetParam();
    if (c.child.unprivileged) {
        if (const std::string why = CannotRunAsOtherUser(); !why.empty()) GTEST_SKIP() << why;
    }
    std::vector<fs::path> directories;
    for (const Entry& e : c.files) {
        if (e.name.ends_with('/')) {
            fs::create_directory(At(e.name));
            directories.push_back(At(e.name));
        } else {
            WriteFile(At(e.name), e.contents);
            ASSERT_EQ(chmod(At(e.name).c_str(), e.mode != 0 ? e.mode : 0644), 0);
        }
    }
    // Directories get their modes last, once their files are in them.
    for (const Entry& e : c.files) {
        if (e.name.ends_with('/')) {
            ASSERT_EQ(chmod(At(e.name).c_str(), e.mode != 0 ? e.mode : 0755), 0);
        }
    }
    const Outcome o = c.args[0] == "/bin/sh" ? Exec(c.args, c.child) : Run(c.args, c.child);
    EXPECT_EQ(o.status, 2) << "stderr:\n" << o.err;
    EXPECT_THAT(o.out, IsEmpty());
    EXPECT_THAT(o.err, c.err);
    EXPECT_EQ(Tree(), c.after);
    for (const fs::path& d : directories) chmod(d.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Failures, ToolFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return info.param.name;
                         });

// Every command answers --help with its usage, on standard output.
TEST_F(ToolTest, EveryCommandHasHelp) {
    for (const char* command :
         {"compare", "show", "copy", "move", "exists", "freename", "split", "info", "setinfo",
          "drives", "version"}) {
        const Outcome o = Run({command, "--help"});
        EXPECT_EQ(o.status, 0) << command;
        EXPECT_THAT(o.out, HasSubstr(std::string("Usage: kestravo ") + command)) << command;
        EXPECT_THAT(o.err, IsEmpty()) << command;
    }
}

// The field names of a --json document, in order (the lines that start a
// field at the top level).
std::vector<std::string> JsonFields(const std::string& document) {
    std::vector<std::string> fields;
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  \"")) fields.push_back(line.substr(3, line.find('"', 3) - 3));
    return fields;
}

// compare --json has one shape: the same fields for two files, for two names
// of one file and (without "records") with --summary; each is valid JSON.
TEST_F(ToolTest, CompareJsonHasOneShape) {
    WriteFile(At("a"), "abc");
    WriteFile(At("b"), "abd");
    const Outcome differ = Run({"compare", "--json", "a", "b"});
    const Outcome same = Run({"compare", "--json", "a", "A"});
    const Outcome summary = Run({"compare", "--json", "--summary", "a", "b"});
    const Outcome sameSummary = Run({"compare", "--json", "--summary", "a", "A"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(summary.status, 1);
    const std::vector<std::string> fields = {
        "schema", "file1", "file2", "same_file", "result_file", "dos_name", "kept", "size1",
        "size2", "flags", "size", "attributes", "time_stamp", "count", "records"};
    EXPECT_EQ(JsonFields(differ.out), fields);
    EXPECT_EQ(JsonFields(same.out), fields);
    std::vector<std::string> withoutRecords(fields.begin(), fields.end() - 1);
    EXPECT_EQ(JsonFields(summary.out), withoutRecords);
    EXPECT_EQ(JsonFields(sameSummary.out), withoutRecords);
    EXPECT_THAT(same.out, HasSubstr("  \"same_file\": true,\n  \"result_file\": null,\n"
                                    "  \"dos_name\": null,\n  \"kept\": false,\n  \"size1\": 3,\n"
                                    "  \"size2\": 3,\n  \"flags\": 7,\n"));
    EXPECT_THAT(same.out, HasSubstr("  \"count\": 0,\n  \"records\": []\n}\n"));
    EXPECT_THAT(summary.out, HasSubstr("  \"count\": 1\n}\n"));
    for (const Outcome* o : {&differ, &same, &summary, &sameSummary}) {
        WriteFile(base_ / "doc.json", o->out);
        const Outcome check =
            Exec({PYTHON3_PROGRAM, "-m", "json.tool", (base_ / "doc.json").string()});
        EXPECT_EQ(check.status, 0) << o->out << check.err;
    }
    // drives --json: valid too, with its entries left out.
    drives_ = "E=" + (base_ / "missing").string();
    const Outcome drives = Run({"drives", "--json"});
    EXPECT_EQ(drives.status, 2);
    EXPECT_EQ(JsonFields(drives.out), (std::vector<std::string>{"schema", "drives", "on_no_drive", "left_out"}));
    EXPECT_THAT(drives.out, HasSubstr("{\"letter\": \"C\", \"root\": \"/\", \"dir\": \"C:\\\\"));
    EXPECT_THAT(drives.out, HasSubstr("  \"left_out\": [\n    {\"entry\": \"E=" +
                                      (base_ / "missing").string() +
                                      "\", \"reason\": \"the host path does not exist\"}\n  ]\n}\n"));
    WriteFile(base_ / "doc.json", drives.out);
    EXPECT_EQ(Exec({PYTHON3_PROGRAM, "-m", "json.tool", (base_ / "doc.json").string()}).status, 0);
}

// `compare -l` prints what `cmp -l` prints, byte for byte, with the same exit
// status: the tool's text for the records the library found (whose own
// agreement with cmp is the compare suite's), for pairs of every kind: small
// and large (the position field grows with the size), differences in the
// first and last byte and at the 4096-byte chunk border, every byte value,
// files of different length (cmp and the tool then add their EOF note on
// standard error), runs of records around the tool's batch of 65,536 records,
// and random pairs (random lengths, equal or not, and random densities of
// differences from none to every byte).
TEST_F(ToolTest, ListEqualsCmpList) {
    std::mt19937 random(12345);
    auto bytes = [&random](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random() & 0xFF);
        return s;
    };
    auto mutate = [&random](std::string s, std::vector<size_t> at) {
        for (size_t i : at) s[i] = static_cast<char>(s[i] ^ (1 + random() % 255));
        return s;
    };
    auto flipped = [](std::string s) {
        for (char& c : s) c = static_cast<char>(c ^ 0x5A);
        return s;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string small = bytes(10);
    pairs.emplace_back(small, mutate(small, {0, 4, 9}));
    const std::string mid = bytes(9999);
    pairs.emplace_back(mid, mutate(mid, {0, 4095, 4096, 9998}));
    const std::string large = bytes(1000000);
    pairs.emplace_back(large, mutate(large, {0, 9, 99, 4095, 4096, 65535, 65536, 999999}));
    pairs.emplace_back(bytes(256), bytes(256));  // nearly every byte differs
    std::string all(256, '\0'), reversed(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<char>(i);
        reversed[i] = static_cast<char>(255 - i);
    }
    pairs.emplace_back(all, reversed);
    pairs.emplace_back("same", "same");
    pairs.emplace_back("abcdef", "abXdefgh");   // second longer
    pairs.emplace_back(mid + "tail", mid.substr(0, 5000));  // first longer, width of the shorter
    // Every byte differs: one batch less one record, one batch, one more,
    // two batches and one.
    for (size_t n : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{131073}}) {
        const std::string one = bytes(n);
        pairs.emplace_back(one, flipped(one));
    }
    std::mt19937 chance(2718);
    const double densities[] = {0.0, 0.0001, 0.01, 0.5, 1.0};
    for (int i = 0; i < 15; ++i) {
        const size_t n = chance() % 300000;
        std::string one(n, '\0');
        for (char& c : one) c = static_cast<char>(chance() & 0xFF);
        std::string two = one;
        std::bernoulli_distribution differs(densities[i % 5]);
        for (char& c : two)
            if (differs(chance)) c = static_cast<char>(c ^ (1 + chance() % 255));
        if (i % 3 == 1) two += "tail";
        if (i % 3 == 2) one.resize(one.size() / 2);
        pairs.emplace_back(std::move(one), std::move(two));
    }

    for (size_t i = 0; i < pairs.size(); ++i) {
        WriteFile(At("one"), pairs[i].first);
        WriteFile(At("two"), pairs[i].second);
        const Outcome tool = Run({"compare", "-l", "one", "two"});
        const Outcome cmp = Exec({CMP_PROGRAM, "-l", "one", "two"});
        EXPECT_EQ(tool.status, cmp.status) << "pair " << i;
        EXPECT_TRUE(tool.out == cmp.out) << "pair " << i << ": the listings differ ("
                                         << tool.out.size() << " and " << cmp.out.size()
                                         << " bytes)";
        if (cmp.err.starts_with("cmp: EOF on ")) {
            // The same note, in the tool's form: its prefix, the name quoted.
            std::string note = cmp.err.substr(12);
            note.replace(0, note.find(' '), "'" + note.substr(0, note.find(' ')) + "'");
            EXPECT_EQ(tool.err, "kestravo compare: EOF on " + note) << "pair " << i;
        } else {
            EXPECT_EQ(tool.err, "") << "pair " << i;
        }
        EXPECT_EQ(Listing(), (std::vector<std::string>{"one", "two"})) << "pair " << i;
    }
}

// --json is valid JSON whatever bytes the names hold: UTF-8 passes, quotes,
// backslashes and control characters are escaped, and every byte that is not
// part of well-formed UTF-8 becomes \ufffd.
TEST_F(ToolTest, JsonIsValidForAnyName) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF\xFE", "\"bad\\ufffd\\ufffd\""},
        {"q\"b", "\"q\\\"b\""},
        {"t\tn\nc\x01", "\"t\\tn\\nc\\u0001\""},
        {"sur\xED\xA0\x80", "\"sur\\ufffd\\ufffd\\ufffd\""},  // an encoded surrogate
        {"cut\xE2\x82", "\"cut\\ufffd\\ufffd\""},             // a sequence cut short
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},         // four bytes
    };
    for (const auto& [name, literal] : names) {
        WriteFile(At(name), "abc");
        WriteFile(At("other"), "abd");
        const Outcome o = Run({"compare", "--json", name, "other"});
        EXPECT_EQ(o.status, 1) << literal << o.err;
        EXPECT_THAT(o.out, HasSubstr("\"file1\": " + literal + ",\n"));
        WriteFile(base_ / "doc.json", o.out);
        const Outcome check =
            Exec({PYTHON3_PROGRAM, "-m", "json.tool", (base_ / "doc.json").string()});
        EXPECT_EQ(check.status, 0) << literal << ": " << check.err;
        fs::remove(At(name));
    }
}

// A really full disk: a 64 KiB tmpfs in a mount namespace of the child's own
// (when the tests may make one, as root). The comparison cannot write its
// result file and leaves none; the copy comes short.
TEST_F(ToolTest, FullFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    WriteFile(At("a"), Bytes(20000, 1));
    WriteFile(At("b"), Bytes(20000, 2));
    const std::string tool = KESTRAVO_TOOL;
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs full || exit 99\n"
        "cp a b full/ && cd full\n"
        "echo compare; " + tool + " compare --keep a b; echo $?; ls -A\n"
        "rm a b; cat ../a ../b > c\n"
        "echo copy; " + tool + " copy c d; echo $?; ls -A\n";
    fs::create_directory(At("full"));
    const Outcome o = Exec({"unshare", "-m", "/bin/sh", "-c", script});
    if (o.status == 1 || o.status == 99 || o.status == 127)
        GTEST_SKIP() << "no tmpfs here: " << o.err;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "compare\n2\na\nb\ncopy\n2\nc\nd\n");
    EXPECT_THAT(o.err, MatchesRegex("kestravo compare: cannot write a result file in "
                                    "'" + kTmpRe + "/ktool\\.[^/]+/w/full': disk write error \\(101\\)\n"
                                    "kestravo copy: cannot write 'd': short write: fewer bytes "
                                    "written than read \\(6\\)\n"));
}

// A name the host cannot take whole (the working directory and the name
// together longer than PATH_MAX) is said to be too long, not "path not
// found".
TEST_F(ToolTest, NameTooLongForTheHostSaysSo) {
    fs::path deep = dir_;
    while (deep.string().size() < 3990) deep /= std::string(200, 'd');
    deep = deep.string().substr(0, 3990);
    fs::create_directories(deep);
    WriteFile(deep / "a.txt", "x");
    cwd_ = deep;
    const std::string name(200, 'n');
    const Outcome o = Run({"copy", "a.txt", name});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "kestravo copy: cannot create '" + name + "': name too long for the host (3)\n");
    const Outcome missing = Run({"copy", "a.txt", "nodir/b.txt"});
    EXPECT_EQ(missing.err, "kestravo copy: cannot create 'nodir/b.txt': path not found (3)\n");
}

// --progress draws on standard error when it is a terminal (here a
// pseudo-terminal), ending with the whole of the work and a newline, and
// writes nothing when it is not one.
TEST_F(ToolTest, ProgressOnATerminalOnly) {
    WriteFile(At("a"), std::string(3 << 20, 'a'));
    WriteFile(At("b"), std::string(3 << 20, 'a') );
    struct Case {
        std::vector<std::string> args;
        std::string last;  // the end of the last line drawn
    } cases[] = {
        {{"copy", "--progress", "a", "c"}, "100%  3.0 MiB of 3.0 MiB"},
        {{"compare", "--progress", "a", "b"}, "100%  3.0 MiB of 3.0 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string slave = ptsname(master);
        const pid_t pid = fork();
        if (pid == 0) {
            const int err = open(slave.c_str(), O_RDWR | O_NOCTTY);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0)
                _exit(127);
            std::vector<const char*> argv = {KESTRAVO_TOOL};
            for (const std::string& arg : c.args) argv.push_back(arg.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::string shown;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO once the child has closed the terminal
            shown.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(master);
        EXPECT_TRUE(WIFEXITED(status)) << shown;
        EXPECT_THAT(shown, HasSubstr(c.last)) << shown;
        // Each drawing starts at the line's start and clears what follows.
        EXPECT_THAT(shown, MatchesRegex("(\ra[^\r\n]*\033\\[K)+\r?\n")) << shown;
        // Not a terminal: nothing at all.
        fs::remove(At("c"));
        const Outcome quiet = Run(c.args);
        EXPECT_THAT(quiet.err, IsEmpty());
    }
}

// ---- Compare anywhere ----------------------------------------------------------

// The names in a directory, sorted; every name below it with "/" between.
std::vector<std::string> TreeOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A comparison needs no writable working directory: as an unprivileged user
// in /, the result file is made in a private directory under TMPDIR and
// removed with it.
TEST_F(ToolTest, CompareAnywhereAsAnUnprivilegedUser) {
    if (const std::string why = CannotRunAsOtherUser(); !why.empty()) GTEST_SKIP() << why;
    WriteFile(At("a"), "hello world");
    WriteFile(At("b"), "hello wOrld");
    const fs::path tmp = base_ / "tmp";
    fs::create_directory(tmp);
    chmod(tmp.c_str(), 01777);
    tmpdir_ = tmp.string();
    cwd_ = "/";
    const Child nobody{true, 0, false};
    Outcome o = Run({"compare", At("a").string(), At("b").string()}, nobody);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.out, MatchesRegex("result file: " + RegexOf(tmp.string()) +
                                    "/kestravo-[^/]+/[A-Z]{8} \\(removed\\)\n.*"
                                    "differences: 1 byte\n"));
    EXPECT_THAT(TreeOf(tmp), IsEmpty());
    // Relative names are resolved before the comparison moves away.
    cwd_ = dir_;
    o = Run({"compare", "-l", "a", "b"}, nobody);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, " 8 157 117\n");
    EXPECT_THAT(TreeOf(tmp), IsEmpty());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "b"}));
}

// --result-dir keeps the result file in that directory, and the path the
// tool prints reopens with show.
TEST_F(ToolTest, CompareKeepsTheResultInTheResultDirectory) {
    WriteFile(At("a"), "abc");
    WriteFile(At("b"), "abd");
    fs::create_directory(At("r"));
    tmpdir_ = (base_ / "tmp").string();
    fs::create_directory(*tmpdir_);
    const Outcome o = Run({"compare", "--result-dir", "r", "a", "b"});
    EXPECT_EQ(o.status, 1) << o.err;
    ASSERT_THAT(o.out, MatchesRegex("result file: " + RegexOf(At("r").string()) +
                                    "/[A-Z]{8} \\(kept\\)\n(.|\n)*"));
    const std::string path = o.out.substr(13, o.out.find(' ', 13) - 13);
    EXPECT_EQ(TreeOf(At("r")), std::vector<std::string>{fs::path(path).filename().string()});
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "b", "r"}));
    EXPECT_THAT(TreeOf(*tmpdir_), IsEmpty());
    const Outcome shown = Run({"show", "-l", path});
    EXPECT_EQ(shown.status, 1) << shown.err;
    EXPECT_EQ(shown.out, "3 143 144\n");
    const Outcome missing = Run({"compare", "--result-dir", "nosuch", "a", "b"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "kestravo compare: cannot create a result file in 'nosuch': path not found (3)\n");
}

// Interrupted (SIGINT, SIGTERM) while it writes its result file, compare
// removes it, kept or not, and ends by the signal.
TEST_F(ToolTest, CompareInterruptedLeavesNoResultFile) {
    // Every byte differs: a result file of 6 bytes a byte, written for a while.
    const size_t size = size_t{24} << 20;
    WriteFile(At("a"), std::string(size, 'a'));
    WriteFile(At("b"), std::string(size, 'b'));
    const fs::path tmp = base_ / "tmp";
    fs::create_directory(tmp);
    struct Run {
        int signal;
        bool keep;
    };
    for (const Run& run : {Run{SIGINT, false}, Run{SIGTERM, false}, Run{SIGINT, true},
                           Run{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(strsignal(run.signal)) + (run.keep ? ", --keep" : ""));
        // Where the file is being made: a private directory under TMPDIR,
        // or one in the working directory for --keep.
        const fs::path parent = run.keep ? dir_ : tmp;
        bool interrupted = false;
        for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
            const pid_t pid = fork();
            if (pid == 0) {
                const int null = open("/dev/null", O_WRONLY);
                if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir_.c_str()) != 0 ||
                    setenv("TMPDIR", tmp.c_str(), 1) != 0)
                    _exit(127);
                std::vector<const char*> argv = {KESTRAVO_TOOL, "compare"};
                if (run.keep) argv.push_back("--keep");
                argv.insert(argv.end(), {"a", "b", nullptr});
                execv(argv[0], const_cast<char* const*>(argv.data()));
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            // Wait until the result file is there, then interrupt.
            bool seen = false;
            for (int i = 0; i < 20000 && !seen; ++i) {
                std::error_code ignored;
                for (const auto& entry : fs::recursive_directory_iterator(parent, ignored))
                    if (IsResultFileName(entry.path().filename().string()) &&
                        entry.path().parent_path() != dir_)
                        seen = true;
                if (!seen) usleep(100);
            }
            kill(pid, run.signal);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            interrupted = WIFSIGNALED(status) && WTERMSIG(status) == run.signal;
            EXPECT_THAT(TreeOf(tmp), IsEmpty());
            EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "b"}));
        }
        EXPECT_TRUE(interrupted) << "the comparison ended before the signal came, 5 times";
    }
}

// In a working directory of 421 characters, deeper than a DOS name of 255
// can reach, every name of the kept result file that compare prints
// (the summary's path, the JSON document's result_file and dos_name, the
// note of -l) reopens with show there.
TEST_F(ToolTest, PrintedResultNamesReopenInADeepWorkingDirectory) {
    fs::path deep = dir_;
    while (deep.string().size() < 421) deep /= "customer-archive-2026";
    deep = deep.string().substr(0, 421);
    fs::create_directories(deep);
    cwd_ = deep;
    WriteFile(deep / "a.txt", "hello world\n");
    WriteFile(deep / "b.txt", "hello wOrld\n");
    std::vector<std::string> names;
    Outcome o = Run({"compare", "--keep", "a.txt", "b.txt"});
    EXPECT_EQ(o.status, 1) << o.err;
    names.push_back(o.out.substr(13, o.out.find(" (kept)") - 13));
    o = Run({"compare", "--keep", "--json", "a.txt", "b.txt"});
    EXPECT_EQ(o.status, 1) << o.err;
    for (const char* key : {"\"result_file\": \"", "\"dos_name\": \""}) {
        const size_t at = o.out.find(key);
        ASSERT_NE(at, std::string::npos) << o.out;
        const size_t start = at + std::strlen(key);
        std::string name = o.out.substr(start, o.out.find('"', start) - start);
        // The JSON string's escaped backslashes.
        for (size_t i = name.find("\\\\"); i != std::string::npos; i = name.find("\\\\", i + 1))
            name.erase(i, 1);
        names.push_back(name);
    }
    o = Run({"compare", "--keep", "-l", "a.txt", "b.txt"});
    EXPECT_EQ(o.status, 1) << o.err;
    ASSERT_THAT(o.err, MatchesRegex("kestravo compare: kept result file '.*'\n"));
    names.push_back(o.err.substr(o.err.find('\'') + 1, o.err.size() - o.err.find('\'') - 3));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Outcome shown = Run({"show", "-l", name});
        EXPECT_EQ(shown.status, 1) << shown.err;
        EXPECT_EQ(shown.out, "8 157 117\n");
    }
}

// ---- Deep working directories and drive letters ---------------------------

// copy, move and compare with relative names in a working directory of more
// than 200 characters, as an ordinary project tree can have.
TEST_F(ToolTest, CopyMoveAndCompareWorkInADeepWorkingDirectory) {
    fs::path deep = dir_;
    while (deep.string().size() < 210) deep /= "legacy-port-2026-customer-data";
    fs::create_directories(deep);
    cwd_ = deep;
    WriteFile(deep / "a.txt", "hello world\n");
    WriteFile(deep / "b.txt", "hello wOrld\n");
    EXPECT_EQ(Run({"copy", "a.txt", "c.txt"}).status, 0);
    EXPECT_EQ(Slurp(deep / "c.txt"), "hello world\n");
    EXPECT_EQ(Run({"move", "c.txt", "d.txt"}).status, 0);
    EXPECT_FALSE(fs::exists(deep / "c.txt"));
    EXPECT_EQ(Slurp(deep / "d.txt"), "hello world\n");
    const Outcome o = Run({"compare", "a.txt", "b.txt"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.out, HasSubstr("differences: 1 byte"));
    EXPECT_EQ(Run({"compare", "a.txt", "A.TXT"}).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(deep)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
}

// split in working directories whose DOS form is longer than 255 characters:
// the directory shown is the first 255 characters of the working directory,
// marked as such, and no cut full path (which would name a file in another
// directory) is shown.
TEST_F(ToolTest, SplitInADeepWorkingDirectoryShowsNoOtherDirectory) {
    for (size_t depth : {300u, 500u}) {
        SCOPED_TRACE(depth);
        fs::path deep = dir_ / ("split-" + std::to_string(depth));
        while (deep.string().size() < depth) deep /= "customer-archive-2026";
        fs::create_directories(deep);
        cwd_ = deep;
        std::string dos = deep.string();
        std::replace(dos.begin(), dos.end(), '/', '\\');
        dos += '\\';
        const Outcome o = Run({"split", "notes.tar.gz"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "drive: C\ndir:   " + dos.substr(0, 255) +
                             " (the first 255 characters)\nname:  NOTESTAR\next:   GZ\n"
                             "full:  (longer than 255 characters)\n");
    }
}

// KESTRAVO_DRIVES values, each read by a tool process of its own as it
// loads the library: the table `drives` lists and the entries it reports.
TEST_F(ToolTest, DrivesListsTheTableAndEveryEntryLeftOut) {
    const std::string base = base_.string();
    for (const char* d : {"d", "e", "c", "d/in"}) fs::create_directory(base_ / d);
    WriteFile(base_ / "file.txt", "x");
    std::string cwdDos = "C:" + dir_.string();
    std::replace(cwdDos.begin(), cwdDos.end(), '/', '\\');
    struct Case {
        std::optional<std::string> spec;
        std::string cwd;  // below base_, "" for dir_
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {std::nullopt, "", "* C: /  " + cwdDos + "\n", "", 0},
        {"", "", "* C: /  " + cwdDos + "\n", "", 0},
        {"D=" + base + "/d;e=" + base + "/e", "d/in",
         "  C: /" + std::string(base.size() + 2, ' ') + " C:\\\n* D: " + base + "/d  D:\\in\n  E: " +
             base + "/e  E:\\\n",
         "", 0},
        {"C=" + base + "/c", "",
         "* C: " + base + "/c  C:\\\nThe working directory lies on no drive: names without a drive letter that\n"
                          "do not start with \\ stay in it.\n",
         "", 0},
        {"D=relative;E=" + base + "/missing;F=" + base + "/file.txt;DD=/;G" + base + ";H=" + base +
             "/d;h=" + base + "/e",
         "", "* C: /  " + cwdDos + "\n",
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'D=relative': the host path is not absolute\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'E=" + base + "/missing': the host path does not exist\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'F=" + base + "/file.txt': the host path is not a directory\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'DD=/': the drive letter is not one letter A to Z\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'G" + base + "': no '=' between the drive letter and the host path\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'H=" + base + "/d': the drive letter H is given more than once\n"
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'h=" + base + "/e': the drive letter H is given more than once\n",
         2},
        // A blank at the end of an entry is part of its path, and shows.
        {"E=" + base + "/e ", "", "* C: /  " + cwdDos + "\n",
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'E=" + base + "/e ': the host path does not exist\n",
         2},
        {"C=nowhere", "", "no drives\n",
         "kestravo drives: KESTRAVO_DRIVES entry left out: 'C=nowhere': the host path is not absolute\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.value_or("(unset)"));
        drives_ = c.spec;
        cwd_ = c.cwd.empty() ? fs::path() : base_ / c.cwd;
        const Outcome o = Run({"drives"});
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

// A ported program's paths through a mapping: copy, move and compare
// between two mapped drives, and a name that climbs above a drive's root.
TEST_F(ToolTest, CopyMoveAndCompareAcrossMappedDrives) {
    fs::create_directory(base_ / "data");
    fs::create_directory(base_ / "backup");
    WriteFile(base_ / "data" / "customer.dat", "records");
    WriteFile(base_ / "secret.txt", "beside the drive");
    drives_ = "D=" + (base_ / "data").string() + ";E=" + (base_ / "backup").string();
    EXPECT_EQ(Run({"copy", "D:\\CUSTOMER.DAT", "E:\\CUSTOMER.BAK"}).status, 0);
    EXPECT_EQ(Slurp(base_ / "backup" / "CUSTOMER.BAK"), "records");
    EXPECT_EQ(Run({"compare", "D:\\CUSTOMER.DAT", "E:\\CUSTOMER.BAK"}).status, 0);
    EXPECT_EQ(Run({"move", "E:\\CUSTOMER.BAK", "D:\\OLD.DAT"}).status, 0);
    EXPECT_EQ(Slurp(base_ / "data" / "OLD.DAT"), "records");
    EXPECT_FALSE(fs::exists(base_ / "backup" / "CUSTOMER.BAK"));
    const Outcome o = Run({"copy", "D:\\..\\SECRET.TXT", "E:\\GOT.TXT"});
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_THAT(o.err, HasSubstr("file not found (2)"));
    EXPECT_FALSE(fs::exists(base_ / "backup" / "GOT.TXT"));
}

// A host path reaches its host file whichever drive the working directory
// lies on: with /.../data mapped as D: and the working directory there, an
// absolute host path is not read from D:'s root (where a decoy of the same
// path waits), and ".." climbs above a drive's root as the host climbs.
TEST_F(ToolTest, HostPathsReachTheirHostFilesFromAMappedDrive) {
    const fs::path data = base_ / "data", backup = base_ / "backup";
    fs::create_directories(data);
    fs::create_directories(backup);
    // Where the absolute name would land read from D:'s root.
    const fs::path decoy = data / fs::relative(backup, "/");
    fs::create_directories(decoy);
    WriteFile(decoy / "report.txt", "decoy");
    WriteFile(backup / "report.txt", "old");
    WriteFile(data / "report.txt", "new report");
    drives_ = "D=" + data.string();
    cwd_ = data;
    const std::string target = (backup / "report.txt").string();

    Outcome o = Run({"copy", "report.txt", target});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(backup / "report.txt"), "new report");
    EXPECT_EQ(Slurp(decoy / "report.txt"), "decoy");
    o = Run({"compare", "-s", "report.txt", target});
    EXPECT_EQ(o.status, 0) << o.err;
    o = Run({"info", target});
    EXPECT_THAT(o.out, HasSubstr("size:       10 bytes\n")) << o.err;
    o = Run({"copy", "-t", backup.string(), "report.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(decoy / "report.txt"), "decoy");
    o = Run({"move", target, "../moved.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(base_ / "moved.txt"), "new report");
    EXPECT_FALSE(fs::exists(backup / "report.txt"));
    EXPECT_FALSE(fs::exists(data / "moved.txt"));
    EXPECT_EQ(Slurp(decoy / "report.txt"), "decoy");
}

// Nested roots: the working directory at E:'s root, inside F:. "../f.txt"
// is F:'s f.txt, another file than "f.txt".
TEST_F(ToolTest, DotDotClimbsAboveANestedDrivesRoot) {
    const fs::path outer = base_ / "nest", inner = outer / "inner";
    fs::create_directories(inner);
    WriteFile(outer / "f.txt", "outer");
    WriteFile(inner / "f.txt", "inner");
    drives_ = "F=" + outer.string() + ";E=" + inner.string();
    cwd_ = inner;
    Outcome o = Run({"compare", "-s", "../f.txt", "f.txt"});
    EXPECT_EQ(o.status, 1) << o.err;
    o = Run({"copy", "../f.txt", "g.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(inner / "g.txt"), "outer");
    o = Run({"exists", "../nosuch.txt"});
    EXPECT_EQ(o.out, "file not found (2)\n");
    WriteFile(base_ / "top.txt", "top");
    o = Run({"copy", "../../top.txt", "."});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(inner / "top.txt"), "top");
}

// With C: moved away from /, no drive holds /tmp: an absolute host path
// there is refused with the reason, and touches nothing.
TEST_F(ToolTest, HostPathOnNoDriveIsRefused) {
    fs::create_directory(base_ / "c");
    WriteFile(At("a"), "data");
    drives_ = "C=" + (base_ / "c").string();
    const std::string target = (base_ / "out.txt").string();
    const Outcome o = Run({"copy", "a", target});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "kestravo copy: '" + target + "': no drive holds it (see 'kestravo drives')\n");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(base_ / "c"));
    // A relative name stays in the working directory, which lies on no drive.
    EXPECT_EQ(Run({"copy", "a", "b"}).status, 0);
    EXPECT_EQ(Slurp(At("b")), "data");
}

}  // namespace
