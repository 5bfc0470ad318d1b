// SPDX-License-Identifier: MIT
#include "args.h"

namespace kestravo::tool {

namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> specs, std::string_view name) {
    for (const OptionSpec& spec : specs)
        if (spec.longName == name) return &spec;
    return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> specs, char name) {
    for (const OptionSpec& spec : specs)
        if (spec.shortName != 0 && spec.shortName == name) return &spec;
    return nullptr;
}

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string_view> args, std::span<const OptionSpec> specs,
                     size_t minOperands, size_t maxOperands) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" is an ordinary operand, as for most tools.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }

        const OptionSpec* spec = nullptr;
        std::string_view inlineValue;
        bool hasInlineValue = false;
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            if (const size_t eq = name.find('='); eq != std::string_view::npos) {
                inlineValue = name.substr(eq + 1);
                hasInlineValue = true;
                name = name.substr(0, eq);
            }
            spec = FindLong(specs, name);
            if (spec == nullptr) throw UsageError("unknown option '--" + std::string(name) + "'");
        } else {
            // Single-letter options stand alone: "-l", never "-lx".
            if (arg.size() != 2 || (spec = FindShort(specs, arg[1])) == nullptr)
                throw UsageError("unknown option '" + std::string(arg) + "'");
        }

        const std::string name(spec->longName);
        if (!spec->takesValue) {
            if (hasInlineValue) throw UsageError("option '--" + name + "' takes no value");
            parsed.flags.insert(name);
            continue;
        }
        if (hasInlineValue) {
            parsed.values[name] = std::string(inlineValue);
        } else if (i + 1 < args.size()) {
            parsed.values[name] = std::string(args[++i]);
        } else {
            throw UsageError("option '--" + name + "' needs a value");
        }
    }

    if (!parsed.help) {
        const size_t n = parsed.operands.size();
        if (n < minOperands) throw UsageError("missing operand");
        if (n > maxOperands)
            throw UsageError("extra operand '" + parsed.operands[maxOperands] + "'");
    }
    return parsed;
}

}  // namespace kestravo::tool
