// SPDX-License-Identifier: MIT
// The classic operations called as a test calls them: names as std::string,
// results as values.
#pragma once

#include <cstdint>
#include <string>

#include "kestravo.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

inline uint8_t Copy(const std::string& from, const std::string& to) {
    return COPYFILE(CStr(from).get(), CStr(to).get());
}

inline uint8_t Rename(const std::string& from, const std::string& to) {
    return RENAMEFILE(CStr(from).get(), CStr(to).get());
}

struct CompareOutcome {
    uint8_t code;
    std::string name;  // the result file's name as handed back
};

// COMPAREFILE with a result buffer of the given capacity. The buffer starts
// out holding "untouched", so a test sees whether the operation stored a name.
inline CompareOutcome Compare(const std::string& a, const std::string& b, uint16_t capacity = 255) {
    uint8_t out[256] = {9, 'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'};
    uint8_t code = COMPAREFILE(CStr(a).get(), CStr(b).get(), out, capacity);
    return {code, ToString(out)};
}

}  // namespace kestravo::testing
