// SPDX-License-Identifier: MIT
// The tests' child process on Windows: this test program once more, for
// the running test alone (CreateProcessW), told by its environment which
// body to run and where.
#include "support/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/host_test.h"

namespace kestravo::testing {

namespace {

constexpr wchar_t kIndexVariable[] = L"KESTRAVO_TEST_CHILD";
constexpr wchar_t kDirectoryVariable[] = L"KESTRAVO_TEST_CHILD_DIR";

std::wstring Variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return n > 0 && n < std::size(value) ? std::wstring(value, n) : std::wstring();
}

}  // namespace

ChildEnd RunInChild(ChildBody, size_t index) {
    ChildEnd end;
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
    wchar_t cwd[32768];
    const DWORD cwdLength = GetCurrentDirectoryW(static_cast<DWORD>(std::size(cwd)), cwd);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (length == 0 || length >= std::size(program) || cwdLength == 0 || test == nullptr) return end;
    std::wstring command = L"\"" + std::wstring(program, length) + L"\" --gtest_filter=" +
                           std::filesystem::path(std::string(test->test_suite_name()) + "." + test->name()).wstring();

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return end;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere;
    startup.hStdOutput = nowhere;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    SetEnvironmentVariableW(kIndexVariable, std::to_wstring(index).c_str());
    SetEnvironmentVariableW(kDirectoryVariable, std::wstring(cwd, cwdLength).c_str());
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &child) != 0;
    SetEnvironmentVariableW(kIndexVariable, nullptr);
    SetEnvironmentVariableW(kDirectoryVariable, nullptr);
    CloseHandle(writeEnd);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (started) {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) end.err.append(buffer, n);
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(child.hProcess, &code)) {
            end.exited = true;
            end.code = static_cast<int>(code);
        }
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(readEnd);
    return end;
}

void RunChildBody(ChildBody body, const std::string& ownDir) {
    const std::wstring index = Variable(kIndexVariable);
    const std::wstring parentDir = Variable(kDirectoryVariable);
    if (index.empty() || parentDir.empty()) return;
    if (!SetCurrentDirectoryW(parentDir.c_str())) std::_Exit(255);
    (void)RemoveEmptyDirectory(ownDir);
    std::_Exit(body(static_cast<size_t>(std::wcstoul(index.c_str(), nullptr, 10))));
}

}  // namespace kestravo::testing
