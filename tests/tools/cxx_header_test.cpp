// SPDX-License-Identifier: MIT
// The C++ companion header over the shared library: short strings, result
// messages, the operations that throw kestravo::error, and the compare
// result reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kestravo.hpp"
#include "kestravo_ext.h"
#include "support/temp_base.h"

namespace {

namespace fs = std::filesystem;

// DIFFREC is packed: its Position is read by value, never bound to a reference.
int32_t Position(const DIFFREC& rec) { return rec.Position; }

// Number of open file descriptors of this process.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The names in a directory, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CxxHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short enough for the full names the compare results are handed
        // back as.
        std::string dir = kestravo::testing::ShortTempBase(100) + "/khpp.XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
        dir_ = dir;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }
    static void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // Header, three flag bytes, count, then records of position and two bytes.
    static std::string ResultFile(const std::string& flags, uint32_t count,
                                  const std::vector<std::tuple<uint32_t, char, char>>& records) {
        std::string bytes = "Compfilev1.0" + flags;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((count >> (8 * i)) & 0xFF);
        for (const auto& [position, b1, b2] : records) {
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((position >> (8 * i)) & 0xFF);
            bytes += b1;
            bytes += b2;
        }
        return bytes;
    }

    fs::path dir_, oldCwd_;
};

TEST(ShortStrTest, HoldsUpTo255CharactersAndRefusesMore) {
    const std::string longest(255, 'x');
    const kestravo::short_str s(longest);
    EXPECT_EQ(s.data()[0], 255);
    EXPECT_EQ(s.str(), longest);
    EXPECT_EQ(kestravo::to_string(s.data()), longest);

    const std::string withNul("a\0b", 3);
    EXPECT_EQ(kestravo::short_str(withNul).str(), withNul);
    EXPECT_TRUE(kestravo::short_str("").empty());

    try {
        kestravo::short_str tooLong(std::string(256, 'x'));
        FAIL() << "256 characters were accepted";
    } catch (const kestravo::name_too_long& e) {
        EXPECT_EQ(e.length(), 256u);
        EXPECT_NE(std::string(e.what()).find("256"), std::string::npos);
    }
    static_assert(std::is_base_of_v<std::length_error, kestravo::name_too_long>);

    FILEINFO info{};
    EXPECT_THROW(kestravo::store(info.Name, std::string(300, 'n')), kestravo::name_too_long);
    EXPECT_EQ(info.Name[0], 0) << "a refused name must leave the field alone";
}

TEST(ResultTest, EveryCodeHasItsOwnMessage) {
    using kestravo::result;
    const result all[] = {result::ok,          result::same_file,      result::file_not_found,
                          result::path_not_found, result::too_many_files, result::access_denied,
                          result::short_write, result::same_compare,   result::bad_signature,
                          result::invalid_drive, result::current_dir,   result::disk_read,
                          result::disk_write,  result::not_assigned,   result::not_open,
                          result::file_too_large, result::source_changed, result::not_same_device,
                          result::seek_error, result::write_fault, result::read_fault,
                          result::general_failure, result::disk_full, result::file_exists,
                          result::invalid_parameter, result::buffer_too_small,
                          result::stack_overflow};
    std::vector<std::string_view> seen;
    for (result code : all) {
        const std::string_view text = kestravo::message(code);
        EXPECT_NE(text, "unknown result code") << static_cast<int>(code);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
    EXPECT_EQ(kestravo::describe(result::file_not_found), "file not found (2)");
    EXPECT_EQ(kestravo::describe(result::file_too_large), "file too large (2 GiB or more) (223)");
    EXPECT_EQ(kestravo::describe(static_cast<result>(81)), "unknown result code (81)");
    // As the number of a fatal error 6 is the host's "invalid handle".
    EXPECT_EQ(kestravo::fatal_message(6), "invalid handle");
    EXPECT_EQ(kestravo::fatal_message(3), "path not found");
    EXPECT_EQ(kestravo::error(result::not_open, "x").code(), result::not_open);
}

TEST_F(CxxHeaderTest, ReaderGivesFlagsCountAndRecords) {
    Write("r.cmp", ResultFile(std::string("\0\2\0", 3), 3, {{2, 'b', 'X'}, {3, 'c', 'Y'}, {900, 1, 2}}));
    const int before = OpenDescriptors();
    {
        const kestravo::compare_result reader("r.cmp");
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_EQ(reader.flags(), CMPATTR_SIZE | CMPATTR_TIME);
        EXPECT_EQ(reader.count(), 3);
        std::vector<std::tuple<int32_t, int, int>> records;
        for (const DIFFREC& rec : reader) records.emplace_back(Position(rec), rec.Byte1, rec.Byte2);
        EXPECT_EQ(records, (std::vector<std::tuple<int32_t, int, int>>{
                               {2, 'b', 'X'}, {3, 'c', 'Y'}, {900, 1, 2}}));
        // Reading again gives the same records: each read positions itself.
        EXPECT_EQ(Position(reader.record(0)), 2);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "the destructor closes the file";
}

TEST_F(CxxHeaderTest, ReaderMovesItsFileAndClosesItOnce) {
    Write("r.cmp", ResultFile(std::string(3, '\0'), 0, {}));
    const int before = OpenDescriptors();
    {
        kestravo::compare_result first("r.cmp");
        kestravo::compare_result second(std::move(first));
        EXPECT_FALSE(first.is_open());
        EXPECT_TRUE(second.is_open());
        EXPECT_EQ(second.flags(), 7);
        EXPECT_EQ(second.begin(), second.end());

        Write("s.cmp", ResultFile(std::string("\1\1\1", 3), 0, {}));
        kestravo::compare_result third("s.cmp");
        third = std::move(second);  // closes s.cmp, takes r.cmp
        EXPECT_EQ(third.flags(), 7);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(CxxHeaderTest, ReaderReportsWhatItCannotRead) {
    struct Case {
        std::string bytes;
        kestravo::result code;
    } cases[] = {
        {"Compfilev1.", kestravo::result::bad_signature},
        {"compfilev1.0" + std::string(7, '\0'), kestravo::result::bad_signature},
        {"", kestravo::result::bad_signature},
    };
    const int before = OpenDescriptors();
    for (const Case& c : cases) {
        Write("r.cmp", c.bytes);
        try {
            kestravo::compare_result reader("r.cmp");
            ADD_FAILURE() << "opened " << c.bytes;
        } catch (const kestravo::error& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
    try {
        kestravo::compare_result reader("missing.cmp");
        ADD_FAILURE() << "opened a missing file";
    } catch (const kestravo::error& e) {
        EXPECT_EQ(e.code(), kestravo::result::file_not_found);
    }

    // A file whose length disagrees with its header is refused under its
    // host name and the library's own spellings alike, and stays: one cut
    // short is incomplete, one that holds more than its header announces (or
    // announces fewer than no records) is damaged.
    const struct {
        std::string bytes;
        const char* what;
    } wrong[] = {
        {"Compfilev1.0", "incomplete"},                                      // a bare signature
        {std::string("Compfilev1.0") + std::string(3, '\0'), "incomplete"},  // no count
        {ResultFile(std::string(3, '\0'), 2, {{5, 'a', 'b'}}), "incomplete"}, // fewer records than announced
        {ResultFile(std::string(3, '\0'), 0, {{5, 'a', 'b'}}), "damaged"},    // a record after a count of 0
        {ResultFile(std::string(3, '\0'), 0xFFFFFFFF, {}), "damaged"},        // a count of -1
        {ResultFile(std::string(3, '\0'), 0xFFFFFFFC, {}), "damaged"},        // a count of -4
        {ResultFile(std::string(3, '\0'), 0x80000000, {{5, 'a', 'b'}}), "damaged"},  // the lowest count
    };
    // The library may keep one descriptor of its own once a directory is
    // looked up without regard to case: count from the first round on.
    int steady = -1;
    for (const auto& [bytes, what] : wrong) {
        for (const char* spelling : {"r.cmp", "R.CMP", "r.cmp."}) {
            Write("r.cmp", bytes);
            try {
                kestravo::compare_result reader(spelling, false);
                ADD_FAILURE() << "opened " << spelling << " of " << bytes.size() << " bytes";
            } catch (const kestravo::error& e) {
                EXPECT_EQ(e.code(), kestravo::result::disk_read) << spelling;
                EXPECT_TRUE(std::string(e.what()).starts_with(std::string(what) + " result file"))
                    << spelling << " of " << bytes.size() << " bytes: " << e.what();
            }
            EXPECT_TRUE(std::filesystem::exists("r.cmp")) << spelling;
        }
        if (steady < 0) steady = OpenDescriptors();
        EXPECT_EQ(OpenDescriptors(), steady);
    }
    Write("r.cmp", ResultFile(std::string(3, '\0'), 1, {{5, 'a', 'b'}}));
    const kestravo::compare_result reader("R.CMP");
    EXPECT_EQ(Position(reader.record(0)), 5);
    try {
        reader.record(1);
        ADD_FAILURE() << "read a record past the end";
    } catch (const kestravo::error& e) {
        EXPECT_EQ(e.code(), kestravo::result::disk_read);
    }
}

// A failure comes back as kestravo::error, never as the end of the program:
// the code, the operation, both names and, for a fatal error, the line exit
// mode would print and which name it concerns. The thread's own mode is
// exit mode again afterwards.
TEST_F(CxxHeaderTest, OperationsThrowErrorsThatNameTheFiles) {
    Write("a.txt", "alpha");
    struct Case {
        std::function<void()> call;
        kestravo::result code;
        const char* what;
        bool fatal;
        kestravo::subject subject;
    } cases[] = {
        {[] { kestravo::copy("a.txt", fs::path("nodir") / "b.txt"); }, kestravo::result::path_not_found,
         "copy 'a.txt' -> 'nodir/b.txt': path not found (3)", true, kestravo::subject::second},
        {[] { kestravo::copy("missing", "b.txt"); }, kestravo::result::file_not_found,
         "copy 'missing' -> 'b.txt': file not found (2)", false, kestravo::subject::unknown},
        {[] { kestravo::move("a.txt", "A.TXT"); }, kestravo::result::same_file,
         "move 'a.txt' -> 'A.TXT': source and destination are the same file (1)", false,
         kestravo::subject::unknown},
        {[] { kestravo::info("missing"); }, kestravo::result::file_not_found,
         "info 'missing': file not found (2)", false, kestravo::subject::unknown},
        {[] { kestravo::compare("a.txt", "missing"); }, kestravo::result::file_not_found,
         "compare 'a.txt' -> 'missing': file not found (2)", false, kestravo::subject::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const kestravo::error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(e.fatal().has_value(), c.fatal);
            EXPECT_EQ(e.subject(), c.subject);
        }
        EXPECT_EQ(kestravo_fatal_mode(KESTRAVO_FATAL_EXIT), KESTRAVO_FATAL_EXIT);
    }
    try {
        kestravo::copy("a.txt", fs::path("nodir") / "b.txt");
    } catch (const kestravo::error& e) {
        EXPECT_EQ(e.path1(), fs::path("a.txt"));
        EXPECT_EQ(e.path2(), fs::path("nodir/b.txt"));
        ASSERT_TRUE(e.fatal());
        EXPECT_EQ(e.fatal()->number, 3);
        EXPECT_EQ(e.fatal()->message.substr(0, 26), "Runtime error 003 at 0001:");
    }
    EXPECT_THROW(kestravo::copy(std::string(256, 'n'), "b.txt"), kestravo::name_too_long);
    EXPECT_FALSE(fs::exists("b.txt"));
}

TEST_F(CxxHeaderTest, OperationsDoWhatTheirCOperationsDo) {
    Write("a.txt", "abcdef");
    const fs::path sub = fs::path("sub");
    fs::create_directory(sub);
    kestravo::copy("a.txt", sub / "b.txt");
    EXPECT_EQ(kestravo::info(sub / "b.txt").size, 6);
    EXPECT_EQ(kestravo::probe(sub / "b.txt"), kestravo::result::ok);
    EXPECT_TRUE(kestravo::exists(sub / "b.txt"));
    EXPECT_EQ(kestravo::probe("none"), kestravo::result::file_not_found);
    EXPECT_FALSE(kestravo::exists("none"));

    const kestravo::file_info before = kestravo::info("a.txt");
    kestravo::set_info(sub / "b.txt", ATTR_ARCHIVE | ATTR_READONLY, before.time);
    EXPECT_EQ(kestravo::info(sub / "b.txt").attributes, ATTR_ARCHIVE | ATTR_READONLY);
    EXPECT_EQ(kestravo::probe(sub / "b.txt"), kestravo::result::access_denied);
    EXPECT_TRUE(kestravo::exists(sub / "b.txt"));

    kestravo::move(sub / "b.txt", "c.txt");
    EXPECT_FALSE(fs::exists(sub / "b.txt"));
    EXPECT_TRUE(fs::exists("c.txt"));

    const kestravo::split_name parts = kestravo::split("c:\\dir\\file.txt");
    EXPECT_EQ(parts.drive, 'C');
    EXPECT_EQ(parts.directory, "\\DIR\\");
    EXPECT_EQ(parts.name, "FILE");
    EXPECT_EQ(parts.extension, "TXT");

    const std::string free = kestravo::free_name();
    EXPECT_EQ(free.size(), 8u);
    EXPECT_FALSE(fs::exists(free));
}

// A comparison of two files that differ in every byte, read back in bulk:
// every record once, in order, also across the reader's runs; single
// records and ranges from anywhere; the end and bad ranges as errors.
TEST_F(CxxHeaderTest, TheComparisonIsReadBackInBulk) {
    constexpr int kSize = 10000;  // more records than one run
    std::string one(kSize, '\0'), two(kSize, '\0');
    for (int i = 0; i < kSize; ++i) {
        one[static_cast<size_t>(i)] = static_cast<char>(i * 7);
        two[static_cast<size_t>(i)] = static_cast<char>(~(i * 7));
    }
    Write("one", one);
    Write("two", two);
    const kestravo::compare_result reader = kestravo::compare("one", "two");
    ASSERT_EQ(reader.count(), kSize);
    int32_t expected = 1;
    for (const DIFFREC& rec : reader) {
        ASSERT_EQ(Position(rec), expected);
        ASSERT_EQ(rec.Byte1, static_cast<uint8_t>(one[static_cast<size_t>(expected - 1)]));
        ASSERT_EQ(rec.Byte2, static_cast<uint8_t>(two[static_cast<size_t>(expected - 1)]));
        ++expected;
    }
    EXPECT_EQ(expected, kSize + 1);
    for (int32_t index : {kSize - 1, 0, 4095, 4096, 5000}) EXPECT_EQ(Position(reader.record(index)), index + 1);

    const std::vector<DIFFREC> tail = reader.records(kSize - 3, 10);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(Position(tail[2]), kSize);
    for (int32_t first : {kSize, -1}) {
        try {
            reader.records(first, 1);
            ADD_FAILURE() << first;
        } catch (const kestravo::error& e) {
            EXPECT_EQ(e.code(), kestravo::result::disk_read);
        }
    }
    EXPECT_THROW(reader.records(0, -1), kestravo::error);
    EXPECT_TRUE(reader.records(5, 0).empty());
}

// A result that is not kept is made in a private directory and removed with
// it on close; a kept one is made in the working directory and stays. The
// working directory, also as other threads see it, never changes.
TEST_F(CxxHeaderTest, CompareMakesAnUnkeptResultInAPrivateDirectory) {
    Write("a", "abc");
    Write("b", "abd");
    const fs::path here = fs::current_path();
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread other([&] {
        while (!done) seen.push_back(fs::current_path().string());
    });
    fs::path path, dir;
    for (int i = 0; i < 20; ++i) {
        kestravo::compare_result result = kestravo::compare("a", "b");
        path = result.path();
        dir = path.parent_path();
        ASSERT_NE(dir, here);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
        EXPECT_EQ(result.count(), 1);
    }
    done = true;
    other.join();
    for (const std::string& cwd : seen) ASSERT_EQ(cwd, here.string());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"a", "b"}));

    {
        kestravo::compare_result kept = kestravo::compare("a", "b", true);
        path = kept.path();
        EXPECT_EQ(path.parent_path(), here);
        EXPECT_EQ(kestravo::compare_result(path).count(), 1);  // its path opens again
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_THROW(kestravo::compare("a", "A"), kestravo::error);
    EXPECT_EQ(Listing(".").size(), 3u);
}

// A result opened to be removed removes exactly the file it opened: not one
// of that name in the directory changed to since, not one put in its place.
TEST_F(CxxHeaderTest, AnUnkeptResultRemovesOnlyTheFileItOpened) {
    Write("a", "abc");
    Write("b", "abd");
    fs::create_directory("other");
    auto kept = [] { return kestravo::compare("a", "b", true).path().filename().string(); };

    std::string name = kept();
    Write("other/" + name, "unrelated");
    {
        kestravo::compare_result result(name, false);
        fs::current_path("other");
    }
    EXPECT_TRUE(fs::exists(name));
    fs::current_path("..");
    EXPECT_FALSE(fs::exists(name));

    name = kept();
    {
        std::string spelled = name + ".";
        for (char& c : spelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        kestravo::compare_result result(spelled, false);
        EXPECT_EQ(result.path(), fs::current_path() / name);
    }
    EXPECT_FALSE(fs::exists(name));

    name = kept();
    {
        kestravo::compare_result result(name, false);
        fs::rename(name, "aside");
        Write(name, "a newcomer");
    }
    EXPECT_TRUE(fs::exists("aside"));
    EXPECT_EQ(fs::file_size(name), 10u);
}

TEST_F(CxxHeaderTest, HostPathIsTheFileANameReaches) {
    Write("report.txt", "x");
    EXPECT_EQ(kestravo::host_path("REPORT.TXT."), fs::current_path() / "report.txt");
    EXPECT_EQ(kestravo::host_path("new.txt"), fs::current_path() / "new.txt");
    try {
        kestravo::host_path("nodir\\x");
        ADD_FAILURE() << "a name in a missing directory";
    } catch (const kestravo::error& e) {
        EXPECT_EQ(e.code(), kestravo::result::path_not_found);
    }
}

}  // namespace
