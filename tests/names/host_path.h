// SPDX-License-Identifier: MIT
// kestravo_host_path and kestravo_dos_name called as the host-path suites
// call them (host_path_test.cpp on every host, host_path_posix_test.cpp on
// the POSIX drive table): the code and, when it is 0, the text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kestravo.h"
#include "kestravo_ext.h"

namespace kestravo::testing {

struct Answer {
    uint8_t code = 0xFF;
    std::string text;
};

inline Answer HostPathOf(const std::string& dosName) {
    char out[4096] = {};
    size_t length = 0;
    Answer a;
    a.code = kestravo_host_path(dosName.c_str(), out, sizeof out, &length);
    if (a.code == RC_OK) {
        EXPECT_EQ(length, std::strlen(out));
        a.text = out;
    }
    return a;
}

inline Answer DosNameOf(const std::string& hostPath) {
    char out[4096] = {};
    size_t length = 0;
    Answer a;
    a.code = kestravo_dos_name(hostPath.c_str(), out, sizeof out, &length);
    if (a.code == RC_OK) {
        EXPECT_EQ(length, std::strlen(out));
        a.text = out;
    }
    return a;
}

}  // namespace kestravo::testing
