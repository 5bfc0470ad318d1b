// SPDX-License-Identifier: MIT
// Helpers shared by the comparison and reader tests: a fixed clock, file
// times, running COMPAREFILE through the C boundary, and reading back the
// result file that it left.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "kestravo.h"
#include "support/host_test.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

// The host clock fixed at a time of day, so that free names are predictable:
// at 00:00:00.00 the generator's candidates are AAWFHRIE, JLCMBVBH, XJUISVSH.
inline host::TimeOfDay& FixedClockValue() {
    static host::TimeOfDay value{};
    return value;
}
inline host::TimeOfDay ReadFixedClock() { return FixedClockValue(); }
inline void FixClock(host::TimeOfDay t) {
    FixedClockValue() = t;
    host::Table().LocalTime = ReadFixedClock;
}

// A fixed modification time for files whose time stamps must compare equal.
inline constexpr time_t kSomeTime = 1600000000;  // 2020-09-13

inline void SetMtime(const std::string& path, time_t seconds, long nanoseconds = 0) {
    ASSERT_TRUE(SetModificationTime(path, seconds, nanoseconds)) << path;
}

// A file with contents and the fixed modification time.
inline void MakeFile(const std::string& path, std::string_view contents, time_t mtime = kSomeTime) {
    WriteFile(path, contents);
    SetMtime(path, mtime);
}

// The DOS form of the process's working directory, as drive C shows it:
// "C:\tmp\kestravo-test-x" (the directory's own spelling).
inline std::string DosCwd() {
    const std::string dos = DosWorkingDirectory();
    EXPECT_FALSE(dos.empty());
    return dos;
}

struct Outcome {
    uint8_t code;
    std::string resultName;  // what COMPAREFILE left in the caller's buffer
};

// The caller's buffer starts out holding this text, to show when it is left
// alone.
inline constexpr std::string_view kUntouched = "untouched";

inline Outcome RunCompare(std::string_view first, std::string_view second, uint16_t cap = 255) {
    CStr a(first);
    CStr b(second);
    CStr out(kUntouched);
    uint8_t code = COMPAREFILE(a.get(), b.get(), out.bytes, cap);
    return {code, ToString(out.bytes)};
}

// The free name inside a handed-back full path "C:\...\AAWFHRIE.".
inline std::string FreeNameOf(const std::string& resultName) {
    if (resultName.size() < 9 || resultName.back() != '.') return "";
    return resultName.substr(resultName.size() - 9, 8);
}

// A result file as the tests expect it, built from its parts.
struct Diff {
    uint32_t position;
    uint8_t byte1;
    uint8_t byte2;
    bool operator==(const Diff&) const = default;
};

inline void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string ResultBytes(uint8_t sizeFlag, uint8_t attrFlag, uint8_t timeFlag,
                               const std::vector<Diff>& diffs) {
    std::string out = "Compfilev1.0";
    out += static_cast<char>(sizeFlag);
    out += static_cast<char>(attrFlag);
    out += static_cast<char>(timeFlag);
    PutLe32(out, static_cast<uint32_t>(diffs.size()));
    for (const Diff& d : diffs) {
        PutLe32(out, d.position);
        out += static_cast<char>(d.byte1);
        out += static_cast<char>(d.byte2);
    }
    return out;
}

// Reads the records out of a result file by its documented layout.
inline std::vector<Diff> RecordsOf(const std::string& result) {
    std::vector<Diff> diffs;
    auto le32 = [&result](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(result[at + i]);
        return v;
    };
    uint32_t count = le32(15);
    EXPECT_EQ(result.size(), 19u + 6u * count);
    for (size_t at = 19; at + 6 <= result.size(); at += 6) {
        diffs.push_back({le32(at), static_cast<uint8_t>(result[at + 4]),
                         static_cast<uint8_t>(result[at + 5])});
    }
    return diffs;
}

inline std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace kestravo::testing
