// SPDX-License-Identifier: MIT
// The tool's host services on POSIX systems (platform.h).
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestravo.h"

namespace kestravo::tool::platform {

namespace {

// getopt_long gives a long option the value kLongBase + its index, so that
// no long option is mistaken for a letter.
constexpr int kLongBase = 256;

std::string Dashed(const OptionSpec& spec) { return "--" + std::string(spec.longName); }

// The reason for an option that getopt_long did not accept: word is the
// argument it was reading, code what it returned ('?' or ':'), letter its
// optopt.
std::string Refusal(std::string_view word, int code, int letter,
                    std::span<const OptionSpec> specs) {
    if (letter >= kLongBase) {
        const std::string name = Dashed(specs[static_cast<size_t>(letter - kLongBase)]);
        return code == ':' ? "option '" + name + "' requires a value"
                           : "option '" + name + "' takes no value";
    }
    if (letter != 0) {
        const std::string shown(1, static_cast<char>(letter));
        return code == ':' ? "option '-" + shown + "' requires a value"
                           : "unknown option '-" + shown + "'";
    }
    // A long name that is unknown, or the prefix of several.
    std::string_view name = word.substr(2);
    name = name.substr(0, name.find('='));
    std::vector<std::string> candidates;
    for (const OptionSpec& spec : specs)
        if (spec.longName.starts_with(name)) candidates.push_back(Dashed(spec));
    if (candidates.size() < 2) return "unknown option '--" + std::string(name) + "'";
    std::string text = "option '--" + std::string(name) + "' is ambiguous; it may be";
    for (size_t i = 0; i < candidates.size(); ++i)
        text += (i == 0 ? " '" : i + 1 == candidates.size() ? "' or '" : "', '") + candidates[i];
    return text + "'";
}

}  // namespace

ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs) {
    // getopt_long permutes its argv: it works on copies.
    std::vector<std::string> words;
    words.emplace_back("kestravo");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::string letters = ":";  // ':' first: a missing value returns ':'
    std::vector<option> longOptions;
    for (size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        // The long names are string literals, so their data ends in a NUL.
        longOptions.push_back({spec.longName.data(), spec.takesValue ? required_argument : no_argument,
                               nullptr, kLongBase + static_cast<int>(i)});
        if (spec.shortName != 0) {
            letters += spec.shortName;
            if (spec.takesValue) letters += ':';
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ScannedArgs scanned;
    const int argc = static_cast<int>(words.size());
    opterr = 0;
    optind = 0;  // 0: glibc starts afresh
    for (;;) {
        const int code = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == '?' || code == ':') {
            // A long option that was refused has been passed over: its word
            // is the one before optind. A refused letter needs no word.
            const std::string_view word =
                optopt == 0 && optind > 0 ? std::string_view(argv[static_cast<size_t>(optind - 1)]) : "";
            throw UsageError(Refusal(word, code, optopt, specs));
        }
        size_t index = 0;
        if (code >= kLongBase) {
            index = static_cast<size_t>(code - kLongBase);
        } else {
            while (index < specs.size() && specs[index].shortName != code) ++index;
            if (index == specs.size())
                throw UsageError("unknown option '-" + std::string(1, static_cast<char>(code)) + "'");
        }
        ScannedOption hit{index, std::nullopt};
        if (specs[index].takesValue) hit.value = optarg != nullptr ? optarg : "";
        scanned.options.push_back(std::move(hit));
    }
    for (int i = optind; i < argc; ++i) scanned.operands.emplace_back(argv[static_cast<size_t>(i)]);
    return scanned;
}

size_t HostPathLimit() { return PATH_MAX; }

// ---- Terminals and progress ---------------------------------------------------

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
    struct winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::optional<FileIdentity> IdentityOf(const std::string& hostPath) {
    struct stat st{};
    if (stat(hostPath.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace {

// Calls visit(fd, status) for every open regular file of the process
// beyond the standard handles.
template <typename Visit>
void ForEachOpenFile(Visit visit) {
    const int last = std::min<long>(sysconf(_SC_OPEN_MAX), 1024);
    for (int fd = 3; fd < last; ++fd) {
        struct stat st{};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) visit(fd, st);
    }
}

bool Is(const struct stat& st, const FileIdentity& file) {
    return static_cast<uint64_t>(st.st_dev) == file.device &&
           static_cast<uint64_t>(st.st_ino) == file.inode;
}

}  // namespace

uint64_t ReadPositionOf(const FileIdentity& file) {
    uint64_t position = 0;
    ForEachOpenFile([&](int fd, const struct stat& st) {
        if (!Is(st, file)) return;
        // A position asked for is not changed.
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at > 0) position = std::max(position, static_cast<uint64_t>(at));
    });
    return position;
}

uint64_t LargestFileWrittenBeside(const FileIdentity& file) {
    uint64_t size = 0;
    ForEachOpenFile([&](int fd, const struct stat& st) {
        const int flags = fcntl(fd, F_GETFL);
        if (Is(st, file) || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return;
        size = std::max(size, static_cast<uint64_t>(st.st_size));
    });
    return size;
}

// ---- Signals ----------------------------------------------------------------

void IgnoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {

std::mutex signalMutex;
std::string removeOnSignal;

// The signals that end the tool at a user's or the system's request.
sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

// The thread that takes those signals: they are blocked in every other
// thread, so it can do what a signal handler may not (read a directory) and
// then end the tool by the signal it took.
void WaitForEndingSignal() {
    const sigset_t set = EndingSignals();
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    {
        const std::lock_guard<std::mutex> lock(signalMutex);
        if (!removeOnSignal.empty()) RemovePrivateDirectory(removeOnSignal);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);  // not reached: the default action ends the process
}

}  // namespace

void RemoveOnSignal(const std::string& dir) {
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t set = EndingSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(WaitForEndingSignal).detach();
    });
    const std::lock_guard<std::mutex> lock(signalMutex);
    removeOnSignal = dir;
}

// ---- Private directories ----------------------------------------------------

namespace {

// The working directory's path; nothing (errno set) when it has none.
std::optional<std::string> CurrentDirectory() {
    std::vector<char> here(4096);
    while (getcwd(here.data(), here.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        here.resize(here.size() * 2);
    }
    return std::string(here.data());
}

unsigned DosCodeOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return RC_PATHNOTFOUND;
        case ENOSPC:
        case EDQUOT: return 39;  // disk full
        case EMFILE:
        case ENFILE: return RC_TOOMANYFILES;
        default: return RC_ACCESSDENIED;
    }
}

}  // namespace

std::string TemporaryDirectory() {
    const char* given = std::getenv("TMPDIR");
    std::string dir = given != nullptr && *given != '\0' ? given : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::optional<std::string> MakePrivateDirectory(const std::string& parent,
                                                std::string_view prefix, unsigned* code) {
    std::string base = parent;
    if (!base.starts_with('/')) {
        const std::optional<std::string> here = CurrentDirectory();
        if (!here) {
            *code = DosCodeOf(errno);
            return std::nullopt;
        }
        base = parent == "." ? *here : *here + "/" + parent;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/" + std::string(prefix) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *code = DosCodeOf(errno);
        return std::nullopt;
    }
    return pattern;
}

void RemovePrivateDirectory(const std::string& dir) {
    if (dir.empty()) return;
    // A file made there after the listing keeps rmdir from succeeding: list
    // again (an operation that was running makes at most one more).
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (DIR* listing = opendir(dir.c_str())) {
            const int fd = dirfd(listing);
            while (const dirent* entry = readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") unlinkat(fd, entry->d_name, 0);
            }
            closedir(listing);
        }
        if (rmdir(dir.c_str()) == 0 || errno != ENOTEMPTY) return;
    }
}

std::optional<std::string> WorkspaceName(const std::string& target, const std::string& workspace,
                                         const std::string& leaf) {
    if (symlink(target.c_str(), (workspace + "/" + leaf).c_str()) != 0) return std::nullopt;
    return leaf;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    // A hard link fails when to exists; where the file system has none
    // (vfat), a rename after a check, which only a file made in between
    // could defeat.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st{};
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool WorkingDirectoryChange::Enter(const std::string& dir) {
    Leave();
    // O_PATH: the way back needs no read permission on the directory left.
#ifdef O_PATH
    saved_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (saved_ < 0) {
        const std::optional<std::string> here = CurrentDirectory();
        if (!here) return false;
        savedPath_ = *here;
    }
    if (chdir(dir.c_str()) != 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        savedPath_.clear();
        return false;
    }
    entered_ = true;
    return true;
}

void WorkingDirectoryChange::Leave() {
    if (!entered_) return;
    entered_ = false;
    // Going back cannot fail unless the directory left was removed; the
    // tool's relative names then fail as they would have.
    if (saved_ >= 0) {
        if (fchdir(saved_) != 0) savedPath_.clear();
        close(saved_);
        saved_ = -1;
    } else {
        if (chdir(savedPath_.c_str()) != 0) savedPath_.clear();
        savedPath_.clear();
    }
}

}  // namespace kestravo::tool::platform
