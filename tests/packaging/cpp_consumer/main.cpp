// SPDX-License-Identifier: MIT
// A C++ program built against an installed kestravo through find_package:
// compares two files it writes and reads the result through kestravo.hpp.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <kestravo.hpp>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "cpp consumer: failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    std::ofstream("one.bin", std::ios::binary) << "kestravo";
    std::ofstream("two.bin", std::ios::binary) << "kEstravO";

    const kestravo::short_str one("one.bin"), two("two.bin");
    kestravo::short_str resultName;
    const auto code = static_cast<kestravo::result>(
        COMPAREFILE(one.data(), two.data(), resultName.data(), kestravo::short_str_capacity));
    Expect(code == kestravo::result::ok, "COMPAREFILE returns ok");
    Expect(kestravo::describe(code) == "ok (0)", "describe(ok)");

    // The result file was made in the current directory; its own name is
    // the part after the last backslash, without the final dot.
    std::string local = resultName.str();
    local = local.substr(local.rfind('\\') + 1);
    if (!local.empty() && local.back() == '.') local.pop_back();
    {
        const kestravo::compare_result reader(local);
        // Sizes and attributes agree; the time stamps may fall into two
        // different 2-second steps.
        const uint16_t sizeAndAttr = CMPATTR_SIZE | CMPATTR_ATTR;
        Expect((reader.flags().value_or(0) & sizeAndAttr) == sizeAndAttr, "sizes and attributes same");
        std::vector<int32_t> positions;
        for (const DIFFREC& rec : reader) positions.push_back(int32_t{rec.Position});  // packed: by value
        Expect(positions == std::vector<int32_t>{2, 8}, "records at 2 and 8");
    }
    std::remove(local.c_str());

    try {
        kestravo::short_str tooLong(std::string(256, 'x'));
        Expect(false, "256 characters refused");
    } catch (const kestravo::name_too_long&) {
    }

    std::remove("one.bin");
    std::remove("two.bin");
    std::printf("cpp consumer: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
