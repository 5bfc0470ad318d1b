// SPDX-License-Identifier: MIT
// The tool's host services on Windows (platform.h). Windows has no
// getopt_long: the same rules are applied here directly.
#include "platform.h"

#include <string>
#include <vector>

namespace kestravo::tool::platform {

namespace {

std::string Dashed(const OptionSpec& spec) { return "--" + std::string(spec.longName); }

// The spec a long name given on the command line stands for: its exact
// name, else the one name it is a prefix of.
size_t FindLong(std::string_view name, std::span<const OptionSpec> specs) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].longName == name) return i;
        if (!name.empty() && specs[i].longName.starts_with(name)) candidates.push_back(i);
    }
    if (candidates.size() == 1) return candidates[0];
    if (candidates.size() < 2) throw UsageError("unknown option '--" + std::string(name) + "'");
    std::string text = "option '--" + std::string(name) + "' is ambiguous; it may be";
    for (size_t i = 0; i < candidates.size(); ++i)
        text += (i == 0 ? " '" : i + 1 == candidates.size() ? "' or '" : "', '") + Dashed(specs[candidates[i]]);
    throw UsageError(text + "'");
}

}  // namespace

ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs) {
    ScannedArgs scanned;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (word == "--") {
            for (size_t j = i + 1; j < args.size(); ++j) scanned.operands.emplace_back(args[j]);
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            scanned.operands.emplace_back(word);
            continue;
        }
        if (word[1] == '-') {
            const std::string_view body = word.substr(2);
            const size_t equals = body.find('=');
            const size_t index = FindLong(body.substr(0, equals), specs);
            const std::string name = Dashed(specs[index]);
            ScannedOption hit{index, std::nullopt};
            if (specs[index].takesValue) {
                if (equals != std::string_view::npos) {
                    hit.value = std::string(body.substr(equals + 1));
                } else if (i + 1 < args.size()) {
                    hit.value = std::string(args[++i]);
                } else {
                    throw UsageError("option '" + name + "' requires a value");
                }
            } else if (equals != std::string_view::npos) {
                throw UsageError("option '" + name + "' takes no value");
            }
            scanned.options.push_back(std::move(hit));
            continue;
        }
        for (size_t k = 1; k < word.size(); ++k) {
            const char letter = word[k];
            size_t index = 0;
            while (index < specs.size() && specs[index].shortName != letter) ++index;
            const std::string shown(1, letter);
            if (index == specs.size()) throw UsageError("unknown option '-" + shown + "'");
            ScannedOption hit{index, std::nullopt};
            if (specs[index].takesValue) {
                if (k + 1 < word.size()) {
                    hit.value = std::string(word.substr(k + 1));
                } else if (i + 1 < args.size()) {
                    hit.value = std::string(args[++i]);
                } else {
                    throw UsageError("option '-" + shown + "' requires a value");
                }
                scanned.options.push_back(std::move(hit));
                break;
            }
            scanned.options.push_back(std::move(hit));
        }
    }
    return scanned;
}

}  // namespace kestravo::tool::platform
