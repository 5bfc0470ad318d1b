// SPDX-License-Identifier: MIT
// The clock, the stack, the fatal error's output and the end of the
// process.
#include "host/win32/win32.h"

namespace kestravo::host::win32 {

TimeOfDay LocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    TimeOfDay time;
    time.hour = static_cast<uint8_t>(now.wHour);
    time.minute = static_cast<uint8_t>(now.wMinute);
    time.second = static_cast<uint8_t>(now.wSecond);
    time.hundredths = static_cast<uint8_t>(now.wMilliseconds / 10);
    return time;
}

namespace {

// The pages at the low end of a thread's stack that it cannot use: the
// guard page and the room the system keeps for handling a stack overflow.
constexpr uintptr_t kStackReserve = 16 * 1024;

uintptr_t MeasureLowBound() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return low == 0 ? 0 : static_cast<uintptr_t>(low) + kStackReserve;
}

}  // namespace

uintptr_t StackLowBound() {
    thread_local const uintptr_t low = MeasureLowBound();
    return low;
}

// A program with somewhere to show the line (a console, or a standard error
// that a parent reads: a pipe, a file) gets it there, in one write. A
// program with neither, a GUI program, gets the system-modal box with the
// stop icon and one OK button, and the system's own title.
void ShowFatal(const char* message, size_t length) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN) {
        std::string line(message, length);
        line += '\n';
        DWORD written = 0;
        const char* at = line.data();
        size_t left = line.size();
        while (left > 0 && WriteFile(error, at, static_cast<DWORD>(left), &written, nullptr) && written > 0) {
            at += written;
            left -= written;
        }
        return;
    }
    std::string text(message, length);
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_SYSTEMMODAL | MB_ICONHAND);
}

// At once, as the end of a DOS program: no clean-up of the library's own,
// no atexit handlers, no DLL detach; files left open are the system's to
// close.
void Terminate(int exitCode) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace kestravo::host::win32
