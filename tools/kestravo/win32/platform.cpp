// SPDX-License-Identifier: MIT
// The tool's host services on Windows (platform.h). Windows has no
// getopt_long: the same rules are applied here directly.
#include "platform.h"

#include <string>
#include <vector>

namespace kestravo::tool::platform {

namespace {

std::string Dashed(const OptionSpec& spec) { return "--" + std::string(spec.longName); }

// The option a long name given on the command line stands for: its exact
// name, else the one option name it is a prefix of.
size_t FindLong(std::string_view name, std::span<const OptionSpec> specs) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].longName == name) return i;
        if (!name.empty() && specs[i].longName.starts_with(name)) candidates.push_back(i);
    }
    if (candidates.size() == 1) return candidates[0];
    if (candidates.size() < 2) throw UsageError("unknown option '--" + std::string(name) + "'");
    std::string text = "option '--" + std::string(name) + "' is ambiguous; it may be";
    for (size_t i = 0; i < candidates.size(); ++i)
        text += (i == 0 ? " '" : i + 1 == candidates.size() ? "' or '" : "', '") + Dashed(specs[candidates[i]]);
    throw UsageError(text + "'");
}

}  // namespace

ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs) {
    ScannedArgs scanned;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (word == "--") {
            for (size_t j = i + 1; j < args.size(); ++j) scanned.operands.emplace_back(args[j]);
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            scanned.operands.emplace_back(word);
            continue;
        }
        if (word[1] == '-') {
            const std::string_view body = word.substr(2);
            const size_t equals = body.find('=');
            const size_t index = FindLong(body.substr(0, equals), specs);
            const std::string name = Dashed(specs[index]);
            ScannedOption hit{index, std::nullopt};
            if (specs[index].takesValue) {
                if (equals != std::string_view::npos) {
                    hit.value = std::string(body.substr(equals + 1));
                } else if (i + 1 < args.size()) {
                    hit.value = std::string(args[++i]);
                } else {
                    throw UsageError("option '" + name + "' requires a value");
                }
            } else if (equals != std::string_view::npos) {
                throw UsageError("option '" + name + "' takes no value");
            }
            scanned.options.push_back(std::move(hit));
            continue;
        }
        for (size_t k = 1; k < word.size(); ++k) {
            const char letter = word[k];
            size_t index = 0;
            while (index < specs.size() && specs[index].shortName != letter) ++index;
            const std::string shown(1, letter);
            if (index == specs.size()) throw UsageError("unknown option '-" + shown + "'");
            ScannedOption hit{index, std::nullopt};
            if (specs[index].takesValue) {
                if (k + 1 < word.size()) {
                    hit.value = std::string(word.substr(k + 1));
                } else if (i + 1 < args.size()) {
                    hit.value = std::string(args[++i]);
                } else {
                    throw UsageError("option '-" + shown + "' requires a value");
                }
                scanned.options.push_back(std::move(hit));
                break;
            }
            scanned.options.push_back(std::move(hit));
        }
    }
    return scanned;
}

}  // namespace kestravo::tool::platform

namespace kestravo::tool::platform {

// The library hands the system its names in the \\?\ form, which reaches
// 32767 UTF-16 characters.
size_t HostPathLimit() { return 32768; }

}  // namespace kestravo::tool::platform

// ---- Signals, private directories, working directory ------------------------

#include <windows.h>

#include <cerrno>
#include <mutex>
#include <random>

namespace kestravo::tool::platform {

namespace {

std::mutex signalMutex;
std::string removeOnSignal;

void RemoveTree(const std::string& dir);

// Ctrl-C, Ctrl-Break, the console closed, a logoff or a shutdown: the
// directory goes first, then the system's own handling ends the tool.
BOOL WINAPI OnConsoleEvent(DWORD) {
    std::string dir;
    {
        const std::lock_guard<std::mutex> lock(signalMutex);
        dir = removeOnSignal;
    }
    if (!dir.empty()) RemoveTree(dir);
    return FALSE;
}

unsigned DosCodeOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return 39;
        case ERROR_SHARING_VIOLATION:
            return 5;
        default:
            return error <= 0xFF ? static_cast<unsigned>(error) : 31;
    }
}

void RemoveTree(const std::string& dir) {
    // A file made there meanwhile by another thread is taken by the next
    // round.
    for (int round = 0; round < 8; ++round) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..") continue;
                const std::string path = dir + "\\" + name;
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveDirectoryA(path.c_str());
                } else {
                    DeleteFileA(path.c_str());
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        if (RemoveDirectoryA(dir.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
            GetLastError() == ERROR_PATH_NOT_FOUND)
            return;
    }
}

}  // namespace

// Windows has no file-size-limit signal.
void IgnoreFileSizeLimitSignal() {}

void RemoveOnSignal(const std::string& dir) {
    static std::once_flag started;
    std::call_once(started, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
    const std::lock_guard<std::mutex> lock(signalMutex);
    removeOnSignal = dir;
}

std::string TemporaryDirectory() {
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    std::string dir = n > 0 && n < sizeof path ? std::string(path, n) : std::string(".");
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

// Under the user's own temporary directory the new directory inherits an
// access list that admits the user (and the system and administrators)
// only.
std::optional<std::string> MakePrivateDirectory(const std::string& parent, std::string_view prefix,
                                                unsigned* code) {
    std::random_device seed;
    std::mt19937 next(seed());
    std::string base = parent;
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
    for (int tries = 0; tries < 100; ++tries) {
        std::string path = base + std::string(prefix);
        for (int i = 0; i < 8; ++i) path += static_cast<char>('A' + next() % 26);
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            char full[MAX_PATH * 4];
            const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
            return n > 0 && n < sizeof full ? std::string(full, n) : path;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *code = DosCodeOf(GetLastError());
    return std::nullopt;
}

void RemovePrivateDirectory(const std::string& dir) { RemoveTree(dir); }

std::optional<std::string> WorkspaceName(const std::string& target, const std::string&,
                                         const std::string&) {
    // A full path with its drive letter reaches the file from any working
    // directory; one longer than a name can hold cannot be passed.
    if (target.size() > 255) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return target;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), 0)) return 0;
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        default:
            return EACCES;
    }
}

bool WorkingDirectoryChange::Enter(const std::string& dir) {
    Leave();
    char here[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryA(sizeof here, here);
    if (n == 0 || n >= sizeof here) return false;
    if (!SetCurrentDirectoryA(dir.c_str())) return false;
    savedPath_.assign(here, n);
    entered_ = true;
    return true;
}

void WorkingDirectoryChange::Leave() {
    if (!entered_) return;
    entered_ = false;
    (void)SetCurrentDirectoryA(savedPath_.c_str());
    savedPath_.clear();
}

}  // namespace kestravo::tool::platform

// ---- Terminals and progress ---------------------------------------------------

namespace kestravo::tool::platform {

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

// The bytes done of a copy or a comparison are read from the process's open
// files on POSIX; the handles the DLL holds are not the tool's to inspect
// here, so no file is identified and --progress draws no bar on Windows.
std::optional<FileIdentity> IdentityOf(const std::string&) { return std::nullopt; }
uint64_t ReadPositionOf(const FileIdentity&) { return 0; }
uint64_t LargestFileWrittenBeside(const FileIdentity&) { return 0; }

}  // namespace kestravo::tool::platform
