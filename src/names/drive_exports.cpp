// SPDX-License-Identifier: MIT
// The exported boundary of the drive table: mapping a letter at run time and
// reading the table back for listings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/operation.h"
#include "host/common/ascii.h"
#include "host/names.h"
#include "kestravo_ext.h"

namespace {

// text into buf as a NUL-terminated string of at most cap - 1 characters.
void StoreText(char* buf, size_t cap, std::string_view text) {
    if (buf == nullptr || cap == 0) return;
    size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

int DriveInfo(char letter, char* root, size_t rootCap, char* dir, size_t dirCap) {
    if (!kestravo::IsAsciiLetter(letter)) return -1;
    const char upper = kestravo::UpCase(letter);
    std::string hostRoot;
    std::string relative;
    const int kind = kestravo::host::ViewDrive(upper, hostRoot, relative);
    if (kind < 0) return -1;
    StoreText(root, rootCap, hostRoot);
    StoreText(dir, dirCap, relative);
    return kind;
}

int DriveProblem(int index, char* text, size_t cap) {
    std::string problem;
    if (index < 0 || !kestravo::host::DriveProblem(static_cast<size_t>(index), problem)) return 0;
    StoreText(text, cap, problem);
    return 1;
}

}  // namespace

extern "C" {

// Each runs as one exported operation: under the library's lock, so that the
// table never changes under an operation of another thread.
KESTRAVO_API uint8_t KESTRAVO_CALL kestravo_map_drive(char letter, const char* hostRoot) {
    return kestravo::ExportCode(
        [&] { return static_cast<uint8_t>(kestravo::host::MapDriveLetter(letter, hostRoot)); });
}

KESTRAVO_API int KESTRAVO_CALL kestravo_drive_info(char letter, char* root, size_t rootCap, char* dir,
                                     size_t dirCap) {
    return kestravo::Export(-1, [&] { return DriveInfo(letter, root, rootCap, dir, dirCap); });
}

KESTRAVO_API int KESTRAVO_CALL kestravo_drive_problem(int index, char* text, size_t cap) {
    return kestravo::Export(0, [&] { return DriveProblem(index, text, cap); });
}

}  // extern "C"
