// SPDX-License-Identifier: MIT
// The tool's commands: a table of names, usage texts and options, and the
// functions that run them. A command returns the tool's exit status, prints
// its own results, and throws UsageError for a bad command line or
// kestravo::error for a failed operation (main prints both).
#pragma once

#include <span>
#include <string_view>

#include "args.h"

namespace kestravo::tool {

// Exit statuses, as cmp uses them.
inline constexpr int kExitSame = 0;
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitTrouble = 2;

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the usage line after "kestravo "
    std::string_view summary;   // one line for the tool's help
    std::string_view details;   // the rest of the command's --help
    std::string_view more;      // the end of --help: output forms, options
    std::span<const OptionSpec> options;
    size_t minOperands;
    size_t maxOperands;
    int (*run)(const ParsedArgs& args);
};

std::span<const Command> AllCommands();
const Command* FindCommand(std::string_view name);

int RunCompare(const ParsedArgs& args);
int RunShow(const ParsedArgs& args);
int RunCopy(const ParsedArgs& args);
int RunMove(const ParsedArgs& args);
int RunExists(const ParsedArgs& args);
int RunFreeName(const ParsedArgs& args);
int RunSplit(const ParsedArgs& args);
int RunInfo(const ParsedArgs& args);
int RunSetInfo(const ParsedArgs& args);
int RunVersion(const ParsedArgs& args);
int RunDrives(const ParsedArgs& args);

}  // namespace kestravo::tool
