// SPDX-License-Identifier: MIT
// The services of the operating system that the tool uses itself, beside the
// library: option scanning (getopt_long), terminals, signals, private
// directories. posix/platform.cpp implements them for POSIX hosts; a host
// without these calls provides its own file with the same functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"

namespace kestravo::tool::platform {

// One option of a command line, as getopt_long found it.
struct ScannedOption {
    size_t spec;                       // index into the specs given
    std::optional<std::string> value;  // for an option that takes one
};

struct ScannedArgs {
    std::vector<ScannedOption> options;  // in the order given
    std::vector<std::string> operands;   // in the order given
};

// Scans args (the words after the command's name) by getopt_long's rules:
// options and operands in any order, single letters bundled ("-ls"), a
// value after a letter ("-tDIR", "-t DIR") or a long name ("--name=V",
// "--name V"), a long name abbreviated to any unique prefix ("--li"), and
// "--" ending the options ("-" alone is an operand). Throws UsageError with
// the reason for an unknown, ambiguous or misused option.
ScannedArgs ScanOptions(std::span<const std::string_view> args, std::span<const OptionSpec> specs);

// What the host puts between a directory and a name in a path the tool
// builds and prints.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The longest host path the host takes, its terminating NUL included
// (PATH_MAX).
size_t HostPathLimit();

// ---- Terminals and progress ---------------------------------------------------

// Whether standard error is a terminal, and how wide it is (80 when it
// cannot be told).
bool StandardErrorIsTerminal();
int StandardErrorColumns();

// A file as the host identifies it, whatever its name.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
std::optional<FileIdentity> IdentityOf(const std::string& hostPath);

// How far an operation of the library that runs on another thread has come,
// read from this process's open files: the read position of the file open
// as `file` (a comparison reads it from the start), or the size of the
// largest regular file open for writing other than `file` (a copy's
// destination, under whatever name it is being written).
uint64_t ReadPositionOf(const FileIdentity& file);
uint64_t LargestFileWrittenBeside(const FileIdentity& file);

// ---- Signals ----------------------------------------------------------------

// A write beyond the file-size limit (ulimit -f) fails with an error instead
// of ending the tool by SIGXFSZ, so that the operation reports it (disk
// write error, short write) and cleans up as it does for a full disk.
void IgnoreFileSizeLimitSignal();

// From the first call on, an interrupt, a hangup or a termination request
// (SIGINT, SIGHUP, SIGTERM) first removes the directory last given here, with
// everything in it, then ends the tool by that signal as it would have
// ended it. An empty dir removes nothing.
void RemoveOnSignal(const std::string& dir);

// ---- Private directories ----------------------------------------------------

// The directory for temporary files: TMPDIR, else /tmp.
std::string TemporaryDirectory();

// A new directory that only this user may enter (mode 0700), under parent,
// its name starting with prefix: its absolute path. Nothing when it cannot
// be made, and *code then says why as a DOS code (5, 3, 39, ...).
std::optional<std::string> MakePrivateDirectory(const std::string& parent,
                                                std::string_view prefix, unsigned* code);

// Removes dir and the files in it, whatever they are (it holds no
// directories), also while another thread may still make one there.
void RemovePrivateDirectory(const std::string& dir);

// The name under which the library reaches the host file target from the
// workspace directory (the working directory of the comparison): on POSIX a
// symbolic link named leaf made in workspace, on Windows the full path
// itself, which is a DOS name there and needs no link (links need a
// privilege on Windows). Nothing when neither can be had; errno says why.
std::optional<std::string> WorkspaceName(const std::string& target, const std::string& workspace,
                                         const std::string& leaf);

// Renames from to to unless to exists; 0, or the errno (EEXIST when to
// exists).
int RenameNoReplace(const std::string& from, const std::string& to);

// While it lives, the process works in another directory; its end goes back
// to the directory it left (also one the tool could not name again).
class WorkingDirectoryChange {
public:
    // Changes to dir; false (and nothing changed) when it cannot.
    bool Enter(const std::string& dir);
    void Leave();
    ~WorkingDirectoryChange() { Leave(); }

private:
    int saved_ = -1;
    std::string savedPath_;
    bool entered_ = false;
};

}  // namespace kestravo::tool::platform
