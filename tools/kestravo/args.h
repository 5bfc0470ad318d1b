// SPDX-License-Identifier: MIT
// Argument parsing for the tool's commands, by getopt_long's rules (see
// platform::ScanOptions): long options (--name, --name=VALUE, --name VALUE,
// any unique abbreviation), single letters alone or bundled (-l, -ls),
// "--" to end the options, and a count of operands. Anything else is a
// usage error.
#pragma once

#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestravo::tool {

// A mistake in the command line; the tool prints it with the usage and ends
// with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view longName;  // without the leading "--"; a string literal
    char shortName;             // 0 when there is none
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> operands;
    std::set<std::string, std::less<>> flags;                // long names of flags given
    std::map<std::string, std::string, std::less<>> values;  // long name -> last value given
    std::vector<std::string> order;                          // long names, as given
    bool help = false;

    bool Has(std::string_view longName) const {
        return flags.contains(longName) || values.contains(longName);
    }
    // Of the options names, the one given last; empty when none was given.
    std::string Last(std::initializer_list<std::string_view> names) const;
};

// Parses args (the words after the command name). -h and --help are always
// accepted. Throws UsageError for an unknown option, a missing value, or an
// operand count outside [minOperands, maxOperands]; the count is not checked
// when help was asked for.
ParsedArgs ParseArgs(std::span<const std::string_view> args, std::span<const OptionSpec> specs,
                     size_t minOperands, size_t maxOperands);

}  // namespace kestravo::tool
