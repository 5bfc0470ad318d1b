// SPDX-License-Identifier: MIT
// The fixture of the names-under-faults suites (name_fault_test.cpp on every
// host, name_fault_posix_test.cpp for descriptors and link loops): two
// files in the working directory, and the exported operations called with
// names as text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/file_layer.h"
#include "kestravo.h"
#include "support/operations.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

inline uint8_t CompareCode(const std::string& a, const std::string& b) { return Compare(a, b).code; }
inline uint8_t Exist(const std::string& name) { return FILEEXIST(CStr(name).get()); }
inline std::string FreeName() {
    uint8_t name[256] = {};
    GETFREEFILE(name);
    return ToString(name);
}
inline uint8_t InfoOf(const std::string& name) {
    FILEINFO info;
    std::memset(&info, 0x5A, sizeof info);
    StoreShortStr(info.Name, kShortStrCapacity, name);
    return GETFILEINFO(&info);
}

class NameFault : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        cwdDos_ = ShortDosDir();
        WriteFile(Path("a.txt"), "contents of a");
        WriteFile(Path("b.txt"), "contents of b");
    }
    std::string Here(const std::string& name) const { return cwdDos_ + "\\" + name; }
    std::string cwdDos_;
};

}  // namespace kestravo::testing
