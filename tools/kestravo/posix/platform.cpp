// SPDX-License-Identifier: MIT
// The tool's host services on POSIX systems (platform.h).
#include "platform.h"

#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestravo::tool::platform {

namespace {

// getopt_long gives a long option the value kLongBase + its index, so that
// no long option is mistaken for a letter.
constexpr int kLongBase = 256;

std::string Dashed(const OptionSpec& spec) { return "--" + std::string(spec.longName); }

// The reason for an option that getopt_long did not accept: word is the
// argument it was reading, code what it returned ('?' or ':'), letter its
// optopt.
std::string Refusal(std::string_view word, int code, int letter,
                    std::span<const OptionSpec> specs) {
    if (letter >= kLongBase) {
        const std::string name = Dashed(specs[static_cast<size_t>(letter - kLongBase)]);
        return code == ':' ? "option '" + name + "' requires a value"
                           : "option '" + name + "' takes no value";
    }
    if (letter != 0) {
        const std::string shown(1, static_cast<char>(letter));
        return code == ':' ? "option '-" + shown + "' requires a value"
                           : "unknown option '-" + shown + "'";
    }
    // A long name that is unknown, or the prefix of several.
    std::string_view name = word.substr(2);
    name = name.substr(0, name.find('='));
    std::vector<std::string> candidates;
    for (const OptionSpec& spec : specs)
        if (spec.longName.starts_with(name)) candidates.push_back(Dashed(spec));
    if (candidates.size() < 2) return "unknown option '--" + std::string(name) + "'";
    std::string text = "option '--" + std::string(name) + "' is ambiguous; it may be";
    for (size_t i = 0; i < candidates.size(); ++i)
        text += (i == 0 ? " '" : i + 1 == candidates.size() ? "' or '" : "', '") + candidates[i];
    return text + "'";
}

}  // namespace

ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs) {
    // getopt_long permutes its argv: it works on copies.
    std::vector<std::string> words;
    words.emplace_back("kestravo");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::string letters = ":";  // ':' first: a missing value returns ':'
    std::vector<option> longOptions;
    for (size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        // The long names are string literals, so their data ends in a NUL.
        longOptions.push_back({spec.longName.data(), spec.takesValue ? required_argument : no_argument,
                               nullptr, kLongBase + static_cast<int>(i)});
        if (spec.shortName != 0) {
            letters += spec.shortName;
            if (spec.takesValue) letters += ':';
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ScannedArgs scanned;
    const int argc = static_cast<int>(words.size());
    opterr = 0;
    optind = 0;  // 0: glibc starts afresh
    for (;;) {
        const int code = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == '?' || code == ':') {
            // A long option that was refused has been passed over: its word
            // is the one before optind. A refused letter needs no word.
            const std::string_view word =
                optopt == 0 && optind > 0 ? std::string_view(argv[static_cast<size_t>(optind - 1)]) : "";
            throw UsageError(Refusal(word, code, optopt, specs));
        }
        size_t index = 0;
        if (code >= kLongBase) {
            index = static_cast<size_t>(code - kLongBase);
        } else {
            while (index < specs.size() && specs[index].shortName != code) ++index;
            if (index == specs.size())
                throw UsageError("unknown option '-" + std::string(1, static_cast<char>(code)) + "'");
        }
        ScannedOption hit{index, std::nullopt};
        if (specs[index].takesValue) hit.value = optarg != nullptr ? optarg : "";
        scanned.options.push_back(std::move(hit));
    }
    for (int i = optind; i < argc; ++i) scanned.operands.emplace_back(argv[static_cast<size_t>(i)]);
    return scanned;
}

}  // namespace kestravo::tool::platform
