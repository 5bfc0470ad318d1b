// SPDX-License-Identifier: MIT
// What the tool says when a library operation fails: which step (open,
// create, read, write, close, erase) went wrong with which file, and why,
// e.g. "cannot create 'nodir/b.txt': path not found (3)".
//
// The library runs in return mode for the tool: a fatal error ends the
// operation instead of the process, and kestravo_last_fatal says where it
// happened. The place is one of the library's check sites, a fixed number
// per step of each operation; kestravo::check_sites (kestravo.hpp) tells the
// step and the file it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestravo::tool {

// A failed operation, an unreadable result file, a failed write of the
// output: main prints "kestravo COMMAND: " and the text, and the tool ends
// with exit status 2.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exported operation that was called, which decides what its names are.
enum class Call {
    FileExist,     // name1 the probed file
    GetFileInfo,   // name1 the file
    SetFileInfo,   // name1 the file
    GetFreeFile,   // no name: the current directory
    SeparateFileName,  // name1 the path
    CopyFile,      // name1 the source, name2 the destination
    RenameFile,    // name1 the source, name2 the destination
    CompareFile,   // name1, name2 the compared files; directory below
    ReadCompare,   // name1 the result file (OPENCOMPAREFILE and the reads)
    CloseCompare,  // name1 the result file
};

struct CallNames {
    std::string name1;  // as the messages show them
    std::string name2;
    // CompareFile: the directory the result file is made in.
    std::string directory;
    // The names as the library was given them, when they differ from name1
    // and name2 (a host path spelled as a DOS name): what the tool probes
    // to tell which file a failure concerns.
    std::string library1 = {};
    std::string library2 = {};
};

// A fatal error as kestravo_last_fatal reports it.
struct FatalError {
    unsigned number;  // the run-time error number: 3, 5, 101, 202, ...
    uint16_t offset;  // the check site
};

// A result code in words with the number after it:
// "path not found (3)", "disk full (39)", "stack overflow (202)".
std::string DescribeCode(unsigned number);

// The same for the number of a fatal error, which is the operating system's
// code where the two tables differ: 6 is "invalid handle" here, while the
// result code 6 is COPYFILE's short write.
std::string DescribeFatal(unsigned number);

// The sentence for a fatal error during call, without the command's name:
// "cannot create 'nodir/b.txt': path not found (3)". A site the table does
// not know still names the operation and its files.
std::string ExplainFatal(Call call, const CallNames& names, const FatalError& fatal);

// The sentence for a result code that call returned without a fatal error:
// "cannot open 'src': file not found (2)".
std::string ExplainCode(Call call, const CallNames& names, unsigned code);

// The fatal error the calling thread's last library operation ended in, if
// any (kestravo_last_fatal).
std::optional<FatalError> LastFatal();

// The sentence for an operation that returned code (not RC_OK), called
// right after it: the fatal error's step and file when it ended in one,
// else the code's.
std::string ExplainFailure(Call call, const CallNames& names, unsigned code);

// Throws Failure with ExplainFailure's sentence.
[[noreturn]] void ThrowFailed(Call call, const CallNames& names, unsigned code);

// After an operation without a result code (GETCOMPAREERRNUM,
// CLOSECOMPAREFILE, ...): throws Failure when it ended in a fatal error.
void ThrowIfFatal(Call call, const CallNames& names);

}  // namespace kestravo::tool
