// SPDX-License-Identifier: MIT
// The services of the operating system that the tool uses itself, beside the
// library: option scanning (getopt_long), terminals, signals, private
// directories. posix/platform.cpp implements them for POSIX hosts; a host
// without these calls provides its own file with the same functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"

namespace kestravo::tool::platform {

// One option of a command line, as getopt_long found it.
struct ScannedOption {
    size_t spec;                       // index into the specs given
    std::optional<std::string> value;  // for an option that takes one
};

struct ScannedArgs {
    std::vector<ScannedOption> options;  // in the order given
    std::vector<std::string> operands;   // in the order given
};

// Scans args (the words after the command's name) by getopt_long's rules:
// options and operands in any order, single letters bundled ("-ls"), a
// value after a letter ("-tDIR", "-t DIR") or a long name ("--name=V",
// "--name V"), a long name abbreviated to any unique prefix ("--li"), and
// "--" ending the options ("-" alone is an operand). Throws UsageError with
// the reason for an unknown, ambiguous or misused option.
ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs);

}  // namespace kestravo::tool::platform
