// SPDX-License-Identifier: MIT
#include "args.h"

#include <algorithm>

#include "messages.h"
#include "platform.h"

namespace kestravo::tool {

// Turns scanned words into ParsedArgs and tells which of several options came last. ParseArgs maps
// each scanned option back to its long name, files it under values or flags, and appends it to
// order, which Last walks from the end. Operands are counted only afterwards, so help given
// anywhere lifts that check.
std::string ParsedArgs::Last(std::initializer_list<std::string_view> names) const {
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (std::find(names.begin(), names.end(), *it) != names.end()) return *it;
    return {};
}

ParsedArgs ParseArgs(std::span<const std::string_view> args, std::span<const OptionSpec> specs,
                     size_t minOperands, size_t maxOperands) {
    std::vector<OptionSpec> all(specs.begin(), specs.end());
    // Appended last, so the indices of the caller's options stay as they are; the lookup below
    // must use all, since help's index lies past the end of specs.
    all.push_back({"help", 'h', false});
    const platform::ScannedArgs scanned = platform::ScanOptions(args, all);

    ParsedArgs parsed;
    parsed.operands = scanned.operands;
    for (const platform::ScannedOption& option : scanned.options) {
        const std::string name(all[option.spec].longName);
        if (name == "help") {
            parsed.help = true;
            continue;
        }
        parsed.order.push_back(name);
        if (option.value)
            parsed.values[name] = *option.value;
        else
            parsed.flags.insert(name);
    }

    if (!parsed.help) {
        const size_t n = parsed.operands.size();
        if (n < minOperands) throw UsageError("missing operand");
        if (n > maxOperands)
            throw UsageError("extra operand " + Quote(parsed.operands[maxOperands]));
    }
    return parsed;
}

}  // namespace kestravo::tool
