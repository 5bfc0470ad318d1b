// SPDX-License-Identifier: MIT
// The public tables of codes and check sites in kestravo.hpp against the
// places that name the same facts: every RC_ name of the C headers is a row of
// kestravo::codes with the same number, and every check site the library has
// is a row of kestravo::check_sites.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kestravo.hpp"

namespace {

std::string ReadText(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "#define RC_NAME 123" lines of a header, by name.
std::map<std::string, unsigned> RcDefines(const std::string& header) {
    std::map<std::string, unsigned> out;
    const std::regex line(R"(#define\s+(RC_\w+)\s+(\d+))");
    for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it)
        out[(*it)[1]] = static_cast<unsigned>(std::stoul((*it)[2]));
    return out;
}

TEST(CodeTableTest, EveryRcNameOfTheCHeadersIsOneRowWithItsNumber) {
    std::map<std::string, unsigned> defines = RcDefines(ReadText(KESTRAVO_C_HEADER));
    for (const auto& [name, number] : RcDefines(ReadText(KESTRAVO_EXT_HEADER))) {
        EXPECT_EQ(defines.count(name), 0u) << name << " is defined in both headers";
        defines[name] = number;
    }
    ASSERT_GE(defines.size(), 28u);
    std::set<std::string> rows;
    for (const kestravo::code_info& c : kestravo::codes) {
        const std::string name(c.name);
        EXPECT_TRUE(rows.insert(name).second) << name << " has two rows";
        const auto it = defines.find(name);
        ASSERT_NE(it, defines.end()) << name << " is no RC_ name of the C headers";
        EXPECT_EQ(c.number, it->second) << name;
        EXPECT_FALSE(c.message.empty()) << name;
    }
    for (const auto& entry : defines) EXPECT_EQ(rows.count(entry.first), 1u) << entry.first << " has no row";
}

// A number has one meaning as a result and one as a fatal error's number.
TEST(CodeTableTest, EachNumberHasOneMessageForEachUse) {
    std::map<unsigned, int> asResult, asFatal;
    for (const kestravo::code_info& c : kestravo::codes) {
        if (c.use != kestravo::code_use::fatal_only) ++asResult[c.number];
        if (c.use != kestravo::code_use::result_only) ++asFatal[c.number];
    }
    for (const auto& [number, rows] : asResult) EXPECT_EQ(rows, 1) << "result " << number;
    for (const auto& [number, rows] : asFatal) EXPECT_EQ(rows, 1) << "fatal " << number;
    EXPECT_EQ(kestravo::message(kestravo::result::short_write), "short write: fewer bytes written than read");
    EXPECT_EQ(kestravo::fatal_message(RC_INVALIDHANDLE), "invalid handle");
    EXPECT_EQ(kestravo::fatal_message(RC_STACKOVERFLOW), "stack overflow");
    EXPECT_EQ(kestravo::message(kestravo::result::stack_overflow), "stack overflow");
    EXPECT_EQ(kestravo::fatal_message(0x1234), "unknown result code");
}

// The library's sites (src/frame/check_sites.h, lines of the form
// "inline constexpr uint16_t kName = 0x0123;") and the public table hold the
// same numbers, each once.
TEST(SiteTableTest, TheLibrarysSitesAndThePublicTableAreTheSame) {
    const std::string header = ReadText(CHECK_SITES_HEADER);
    std::set<unsigned> library;
    const std::regex line(R"(constexpr\s+uint16_t\s+k\w+\s*=\s*0x([0-9A-Fa-f]{4}))");
    for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it) {
        const auto offset = static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16));
        EXPECT_TRUE(library.insert(offset).second) << std::hex << offset << " twice in the library";
    }
    ASSERT_GE(library.size(), 50u);
    std::set<unsigned> table;
    for (const kestravo::site_info& site : kestravo::check_sites) {
        EXPECT_TRUE(table.insert(site.offset).second) << std::hex << site.offset << " twice in the table";
        EXPECT_FALSE(site.operation.empty()) << std::hex << site.offset;
        EXPECT_EQ(kestravo::find_site(site.offset), &site);
    }
    EXPECT_EQ(library, table);
    EXPECT_EQ(kestravo::find_site(0x0999), nullptr);
}

// Which name a fatal error concerns follows from the file its site concerns.
TEST(SiteTableTest, TheSubjectOfAFatalErrorIsTheFileItsSiteConcerns) {
    using kestravo::subject;
    const struct {
        uint16_t offset;
        subject expected;
    } cases[] = {
        {0x0300, subject::first},        // the copy's source
        {0x0310, subject::first},        // the move's erase of the source
        {0x0301, subject::second},       // the copy's destination
        {0x0409, subject::second},       // the second compared file
        {0x0408, subject::first},        // the first compared file's read
        {0x040B, subject::result_file},  // a record of the comparison
        {0x0100, subject::unknown},      // the probe, of either file
        {0x0200, subject::unknown},      // GETFILEINFO inside another operation
        {0x0500, subject::unknown},      // the reader's one file
        {0x0018, subject::unknown},      // an operation's entry
        {0x0999, subject::unknown},      // no site
    };
    for (const auto& c : cases) {
        kestravo::error e(kestravo::result::access_denied, "op", {"a", "b"},
                          kestravo::fatal_info{5, 1, c.offset, "Runtime error"});
        EXPECT_EQ(e.subject(), c.expected) << std::hex << c.offset;
    }
}

}  // namespace
