// SPDX-License-Identifier: MIT
// kestravo drives: the drive table as the library holds it, and the entries
// of KESTRAVO_DRIVES it left out.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "json.h"
#include "kestravo_ext.h"
#include "messages.h"

namespace kestravo::tool {

namespace {

// An entry that the library left out, "ENTRY: REASON": the entry and the
// reason apart. The reasons hold no ": ", the entry may.
std::pair<std::string, std::string> SplitProblem(const std::string& text) {
    const size_t cut = text.rfind(": ");
    if (cut == std::string::npos) return {text, ""};
    return {text.substr(0, cut), text.substr(cut + 2)};
}

}  // namespace

int RunDrives(const ParsedArgs& args) {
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
    std::vector<std::string> problems;
    std::vector<char> problem(PATH_MAX + 256);
    for (int index = 0; kestravo_drive_problem(index, problem.data(), problem.size()) != 0; ++index)
        problems.emplace_back(problem.data());
    const bool onNoDrive =
        std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.state == 2; });

    if (args.Has("json")) {
        std::vector<JsonObject> drives, leftOut;
        for (const Row& row : rows) {
            JsonObject drive;
            drive.Add("letter", std::string(1, row.letter)).Add("root", row.root);
            drive.Add("dir", std::string(1, row.letter) + ":\\" + row.dir);
            drive.Add("current", row.state > 0);
            drives.push_back(std::move(drive));
        }
        for (const std::string& text : problems) {
            const auto [entry, reason] = SplitProblem(text);
            JsonObject item;
            item.Add("entry", entry).Add("reason", reason);
            leftOut.push_back(std::move(item));
        }
        JsonObject doc;
        doc.AddJson("drives", JsonArray(drives)).Add("on_no_drive", onNoDrive);
        doc.AddJson("left_out", JsonArray(leftOut));
        std::printf("%s", doc.Document().c_str());
    } else {
        // One line per drive: '*' for the current one, the letter, the host
        // root and the drive's current directory in DOS form.
        for (const Row& row : rows)
            std::printf("%c %c: %-*s  %c:\\%s\n", row.state > 0 ? '*' : ' ', row.letter,
                        static_cast<int>(width), row.root.c_str(), row.letter, row.dir.c_str());
        if (rows.empty()) std::printf("no drives\n");
        if (onNoDrive) {
            std::printf("The working directory lies on no drive: names without a drive letter that\n"
                        "do not start with \\ stay in it.\n");
        }
    }
    // The entry quoted, so that a blank at its end shows.
    for (const std::string& text : problems) {
        const auto [entry, reason] = SplitProblem(text);
        Warn("KESTRAVO_DRIVES entry left out: " + Quote(entry) + ": " + reason);
    }
    return problems.empty() ? kExitSame : kExitTrouble;
}

}  // namespace kestravo::tool
