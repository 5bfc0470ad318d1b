// SPDX-License-Identifier: MIT
// kestravo_host_path and kestravo_dos_name called as the host-path suites
// call them (host_path_test.cpp on every host, host_path_posix_test.cpp on
// the POSIX drive table): the code and, when it is 0, the text; and a table
// of names checked against the host paths they give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kestravo.h"
#include "kestravo_ext.h"
#include "support/temp_dir.h"

namespace kestravo::testing {

struct Answer {
    uint8_t code = 0xFF;
    std::string text;
};

// The call's code and, when it is 0, the text it wrote (whose length it
// must tell).
inline Answer Called(decltype(&kestravo_host_path) call, const std::string& text) {
    char out[4096] = {};
    size_t length = 0;
    Answer a;
    a.code = call(text.c_str(), out, sizeof out, &length);
    if (a.code == RC_OK) {
        EXPECT_EQ(length, std::strlen(out));
        a.text = out;
    }
    return a;
}

inline Answer HostPathOf(const std::string& dosName) { return Called(kestravo_host_path, dosName); }
inline Answer DosNameOf(const std::string& hostPath) { return Called(kestravo_dos_name, hostPath); }

// A DOS name, the code kestravo_host_path gives for it and the host path.
struct HostPathCase {
    std::string name;
    uint8_t code;
    std::string path;
};

// Each name gives its code and host path, and where it gives one, FILEEXIST
// of the name answers as the host file there is or is not.
inline void ExpectHostPaths(const std::vector<HostPathCase>& cases) {
    for (const HostPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = HostPathOf(c.name);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.text, c.path);
        if (c.code != RC_OK) continue;
        EXPECT_EQ(FILEEXIST(CStr(c.name).get()), Exists(c.path) ? RC_OK : RC_FILENOTFOUND);
    }
}

}  // namespace kestravo::testing
