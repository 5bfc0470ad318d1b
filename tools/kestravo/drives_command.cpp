// SPDX-License-Identifier: MIT
// kestravo drives: the drive table as the library holds it, and the entries
// of KESTRAVO_DRIVES it left out.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "kestravo_ext.h"

namespace kestravo::tool {

int RunDrives(const ParsedArgs&) {
    struct Row {
        char letter;
        int state;  // as kestravo_drive_info answers: 0, 1 current, 2 current on no drive
        std::string root;
        std::string dir;
    };
    std::vector<Row> rows;
    size_t width = 0;
    std::vector<char> root(PATH_MAX), dir(PATH_MAX);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const int state = kestravo_drive_info(letter, root.data(), root.size(), dir.data(), dir.size());
        if (state < 0) continue;
        rows.push_back({letter, state, root.data(), dir.data()});
        if (rows.back().root.size() > width) width = rows.back().root.size();
    }
    // One line per drive: '*' for the current one, the letter, the host root
    // and the drive's current directory in DOS form.
    bool onNoDrive = false;
    for (const Row& row : rows) {
        std::printf("%c %c: %-*s  %c:\\%s\n", row.state > 0 ? '*' : ' ', row.letter,
                    static_cast<int>(width), row.root.c_str(), row.letter, row.dir.c_str());
        if (row.state == 2) onNoDrive = true;
    }
    if (rows.empty()) std::printf("no drives\n");
    if (onNoDrive) {
        std::printf("The working directory lies on no drive: names without a drive letter that\n"
                    "do not start with \\ stay in it.\n");
    }
    int status = kExitSame;
    std::vector<char> problem(PATH_MAX + 256);
    for (int index = 0; kestravo_drive_problem(index, problem.data(), problem.size()) != 0; ++index) {
        std::fprintf(stderr, "kestravo drives: KESTRAVO_DRIVES entry left out: %s\n", problem.data());
        status = kExitTrouble;
    }
    return status;
}

}  // namespace kestravo::tool
