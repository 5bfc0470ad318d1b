// SPDX-License-Identifier: MIT
// kestravo_dos_name for a file whose full DOS name is longer than 255
// characters: the name from the working directory, down from it or up with
// "..", where that one fits, on every host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestravo.h"
#include "kestravo_ext.h"
#include "names/host_path.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo {
namespace {

constexpr char kHostSeparator = testing::kWindowsHost ? '\\' : '/';

std::string Joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Components below a directory that come to exactly length characters
// joined by '\', the first one first, the last one the file's name.
std::vector<std::string> Chain(const std::string& first, size_t length) {
    std::vector<std::string> parts{first};
    char letter = 'a';
    while (length - Joined(parts, '\\').size() - 1 > 60) parts.push_back(std::string(50, letter++));
    const size_t rest = length - Joined(parts, '\\').size() - 1;
    parts.push_back("f" + std::string(rest - 1, 'x'));
    return parts;
}

class LongDosNames : public testing::TempDirTest {
protected:
    // Makes the directories of parts below the temporary directory and the
    // file at their end; its host path.
    std::string MakeChain(const std::vector<std::string>& parts) {
        std::string path = dir();
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            path += kHostSeparator + parts[i];
            if (!testing::MakeDirectory(path) && !testing::Exists(path)) {
                ADD_FAILURE() << "cannot make " << path;
                return "";
            }
        }
        path += kHostSeparator + parts.back();
        testing::WriteFile(path, "far away");
        return path;
    }
    // Takes the chain away again but for its first directory, the file
    // first: the fixture's own removal goes by names that the system may
    // refuse beyond MAX_PATH.
    void RemoveChain(const std::vector<std::string>& parts) {
        std::vector<std::string> paths;
        std::string path = dir();
        for (const std::string& part : parts) paths.push_back(path += kHostSeparator + part);
        (void)testing::RemoveFile(paths.back());
        for (size_t i = paths.size() - 1; i-- > 1;) (void)testing::RemoveEmptyDirectory(paths[i]);
    }
};

// The working directory is <tmp>\w. A file beside it whose name climbs out
// of it in exactly 255 characters gets that name, as does one below it whose
// name is 255 characters going down; one character more, and the full name
// is given, which no classic operation takes.
TEST_F(LongDosNames, AFileBeyond255IsNamedFromTheWorkingDirectoryWhereThatFits) {
    ASSERT_TRUE(testing::MakeDirectory(Path("w")));
    ASSERT_TRUE(testing::ChangeDirectory(Path("w")));
    const std::string dosDir = testing::DosWorkingDirectory();
    ASSERT_EQ(dosDir.substr(dosDir.size() - 2), "\\w");
    const std::string dosTemp = dosDir.substr(0, dosDir.size() - 2);

    struct Case {
        const char* what;
        std::vector<std::string> parts;  // below the temporary directory
        std::string name;                // "" for the full name
    } cases[] = {
        {"beside, climbing", Chain("d", 252), ""},
        {"below, going down", Chain("w", 257), ""},
        {"beside, one too many", Chain("e", 253), ""},
    };
    cases[0].name = "..\\" + Joined(cases[0].parts, '\\');
    cases[1].name = Joined(std::vector<std::string>(cases[1].parts.begin() + 1, cases[1].parts.end()), '\\');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeChain(c.parts);
        ASSERT_FALSE(path.empty());
        const std::string full = dosTemp + "\\" + Joined(c.parts, '\\');
        ASSERT_GT(full.size(), 255u);
        const testing::Answer answer = testing::DosNameOf(path);
        ASSERT_EQ(answer.code, RC_OK);
        const std::string& name = answer.text;
        if (c.name.empty()) {
            EXPECT_EQ(name, full);
        } else {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(name.size(), 255u);
            // Every operation reaches the file by it.
            EXPECT_EQ(FILEEXIST(testing::CStr(name).get()), RC_OK);
        }
        EXPECT_EQ(testing::HostPathOf(name).text, path);
        RemoveChain(c.parts);
    }
}

}  // namespace
}  // namespace kestravo
