// SPDX-License-Identifier: MIT
#include "commands.h"

namespace kestravo::tool {

namespace {

// No upper bound on the operands (copy and move take any number of sources).
constexpr size_t kAnyCount = static_cast<size_t>(-1);

// The options of show. compare repeats these four in its own table, because a Command holds one
// contiguous span. Conflicting forms still parse, and FormOf rejects them. The tables leave out
// --help, which ParseArgs appends with the letter h, so neither that name nor that letter is free
// here.
constexpr OptionSpec kReportOptions[] = {
    {"list", 'l', false},
    {"json", 0, false},
    {"ranges", 0, false},
    {"summary", 0, false},
};
// quiet and silent are separate entries recorded under separate names, so FormOf has to ask for
// both; -s is recorded as quiet. Only result-dir takes a value and lands in values instead of
// flags. A new name can make an abbreviation ambiguous: --s is summary for show, but here silent
// matches it too.
constexpr OptionSpec kCompareOptions[] = {
    {"list", 'l', false},
    {"json", 0, false},
    {"ranges", 0, false},
    {"summary", 0, false},
    {"keep", 0, false},
    {"result-dir", 0, true},
    {"progress", 0, false},
    {"quiet", 's', false},
    {"silent", 0, false},
};
// Giving both -n and -i is no parse error: ParsedArgs::order keeps their sequence, so after `-n
// -i` Last would return interactive. Case matters in the letters, as -t takes a value and -T does
// not. --no fits two names here, while --no-c is unique.
constexpr OptionSpec kTransferOptions[] = {
    {"no-clobber", 'n', false},
    {"interactive", 'i', false},
    {"verbose", 'v', false},
    {"target-directory", 't', true},
    {"no-target-directory", 'T', false},
    {"progress", 0, false},
};
// Shared by exists, split, info, drives and version, so an entry added here is accepted by all
// five.
constexpr OptionSpec kJsonOption[] = {
    {"json", 0, false},
};
// Both texts arrive unchecked in ParsedArgs::values, and a repeated option keeps its last text:
// `--attr R --attr A` leaves A. ParseArgs requires neither of them.
constexpr OptionSpec kSetInfoOptions[] = {
    {"attr", 0, true},
    {"time", 0, true},
};

// Closes the help of both compare and show, so the wording has to hold for either. It opens
// without a blank line because the details of both already end with one.
constexpr std::string_view kReportForms =
    "Output (one of):\n"
    "  (default)      the result file, size/attributes/time stamp as same or different,\n"
    "                 and the number of differing bytes\n"
    "  -l, --list     one line per differing byte exactly as `cmp -l` prints it:\n"
    "                 position (from 1) in decimal, the two bytes in octal\n"
    "  --ranges       runs of consecutive differing positions, e.g.\n"
    "                 \"500001-520000: 20000 bytes differ\"\n"
    "  --json         one JSON document (\"schema\": 1): names, flags, count and\n"
    "                 all records; with --summary, everything but the records\n"
    "\n"
    "Exit status: 0 same size and contents, 1 different, 2 trouble.\n";

// Brings its own leading blank line, unlike kReportForms, because the details of copy and move end
// directly after their last sentence.
constexpr std::string_view kTransferOptionsHelp =
    "\n"
    "  -n, --no-clobber   do not replace an existing file (it is skipped)\n"
    "  -i, --interactive  ask before replacing an existing file; of -n and -i the\n"
    "                     one given last counts\n"
    "  -v, --verbose      print each file done: 'SRC' -> 'DST'\n"
    "  -t, --target-directory=DIR\n"
    "                     copy every SRC into the directory DIR\n"
    "  -T, --no-target-directory\n"
    "                     take DST as a file name, also when it is a directory\n"
    "  --progress         show the bytes copied, the rate and the time left on\n"
    "                     standard error, when it is a terminal\n";

// Fields are positional, in the order of Command. Adjacent literals join into one field, so a
// dropped comma merges two texts. The two counts are the least and most operands; swapped, they
// would still compile. copy and move need only one, since `-t DIR SRC` leaves a single operand, so
// a lone SRC without -t also passes the count check. Compare and RunShow index operands without
// testing the size and rely on these minimums; ParseArgs skips the count when help is set, so run
// must not be called then.
constexpr Command kCommands[] = {
    {"compare",
     "compare [-l|--list] [--json [--summary]] [--ranges] [-s|--quiet] [--progress] [--keep | --result-dir DIR] "
     "FILE1 FILE2",
     "compare two files byte by byte",
     "Compares FILE1 and FILE2 into a new compare result file and prints it.\n"
     "Only the length of the shorter file is compared; a difference in length\n"
     "shows as a different size. The result file is made in a private directory\n"
     "under TMPDIR (else /tmp) and removed, also when the tool is interrupted.\n"
     "\n"
     "  --keep         keep the result file in the working directory\n"
     "  --result-dir DIR\n"
     "                 keep the result file in DIR\n"
     "  --progress     show the bytes compared, the rate and the time left on\n"
     "                 standard error, when it is a terminal\n"
     "  -s, --quiet, --silent\n"
     "                 print nothing, not even trouble: the exit status alone\n"
     "\n",
     kReportForms, kCompareOptions, 2, 2, RunCompare},
    {"show", "show [-l|--list] [--json [--summary]] [--ranges] RESULTFILE", "print a compare result file",
     "Reads a compare result file written by `kestravo compare --keep` or by any\n"
     "program through COMPAREFILE. The -l listing has no file sizes to go by and\n"
     "sizes its position field to the largest position listed.\n"
     "\n",
     kReportForms, kReportOptions, 1, 1, RunShow},
    {"copy", "copy [-nivT] SRC DST | copy [-niv] SRC... DIR | copy [-niv] -t DIR SRC...",
     "copy files with their attributes and time stamps",
     "Copies SRC to DST (which is replaced if it exists). The copy gets the\n"
     "attributes and the time stamp of SRC, read-only included. When the last\n"
     "operand is an existing directory, every SRC is copied into it under its\n"
     "own name, as cp does; several sources need a directory. A destination\n"
     "that ends in / or \\ must be an existing directory.\n",
     kTransferOptionsHelp, kTransferOptions, 1, kAnyCount, RunCopy},
    {"move", "move [-nivT] SRC DST | move [-niv] SRC... DIR | move [-niv] -t DIR SRC...",
     "move files: rename, or copy and erase the source",
     "Moves SRC to DST. On one file system SRC is renamed; otherwise it is\n"
     "copied as `copy` copies and then erased, only if it did not change while\n"
     "it was copied (else it is kept, and the move fails with code 224 and\n"
     "exit status 2). A directory as the last operand is taken as `copy` takes\n"
     "it.\n",
     kTransferOptionsHelp, kTransferOptions, 1, kAnyCount, RunMove},
    {"exists", "exists [--json] NAME", "probe whether a file can be opened for reading and writing",
     "Prints the probe's answer with its code: \"ok (0)\" when NAME can be opened\n"
     "for reading and writing, otherwise e.g. \"file not found (2)\" or\n"
     "\"access denied (5)\" (a read-only file or a directory). Exit status 0 for ok,\n"
     "1 for any other answer.\n",
     {}, kJsonOption, 1, 1, RunExists},
    {"freename", "freename", "print an 8-letter name no file in the current directory bears",
     "Prints eight random capital letters that name no file in the current\n"
     "directory.\n",
     {}, {}, 0, 0, RunFreeName},
    {"split", "split [--json] PATH", "split a path into drive, directory, name and extension",
     "Prints the drive, directory, name and extension of PATH in upper case, with\n"
     "the current drive and directory filled in, and the normalised path by which\n"
     "the library tells whether two names are one file. PATH is DOS text, as it\n"
     "is: only \\ separates directories, and / is a character of a name.\n",
     {}, kJsonOption, 1, 1, RunSplit},
    {"info", "info [--json] NAME", "show a file's attributes, size and time stamp",
     "Prints the DOS attributes of NAME as letters (R read-only, H hidden,\n"
     "S system, V volume label, D directory, A archive; '-' for a clear bit) and\n"
     "as a number, its size in bytes and its time stamp (local time, 2-second steps).\n",
     {}, kJsonOption, 1, 1, RunInfo},
    {"setinfo", "setinfo NAME [--attr BITS] [--time YYYY-MM-DDTHH:MM:SS]",
     "set a file's attributes and/or time stamp",
     "Sets what is given and keeps the rest as it is.\n"
     "\n"
     "  --attr BITS    a number (33, 0x21) or letters from RHSA, e.g. RA or\n"
     "                 R----A; 0 or - for none. V (0x08, volume label) and\n"
     "                 D (0x10, directory) cannot be set\n"
     "  --time T       local time YYYY-MM-DDTHH:MM:SS, 1980..2107; odd seconds\n"
     "                 are rounded down to the 2-second steps of the time stamp\n",
     {}, kSetInfoOptions, 1, 1, RunSetInfo},
    {"drives", "drives [--json]", "list the drive letters and where they lead",
     "Lists the drive letters: each drive's host root and current directory, '*'\n"
     "for the current drive. The table is C at / and what KESTRAVO_DRIVES maps\n"
     "(LETTER=HOSTPATH entries separated by ';', e.g. 'D=/srv/data;E=/mnt/backup').\n"
     "Each entry of KESTRAVO_DRIVES that was left out is reported with its reason\n"
     "on standard error, and the exit status is 2 then.\n",
     {}, kJsonOption, 0, 0, RunDrives},
    {"version", "version [--json]", "print the tool's and the library's version", "", {},
     kJsonOption, 0, 0, RunVersion},
};

}  // namespace

// The span takes its length from the array, so a new entry shows up without a count to update. It
// views static storage and stays valid for the whole run.
std::span<const Command> AllCommands() { return kCommands; }

// Looks for an exact, case-sensitive match from the top of the table. Commands have no
// abbreviations, unlike long options: "comp" does not find compare. Names must stay unique, as a
// second entry with the same name would never be reached.
const Command* FindCommand(std::string_view name) {
    // Iterates by reference because the address is returned; the address of a loop copy would
    // dangle.
    for (const Command& command : kCommands)
        if (command.name == name) return &command;
    // An unknown or empty name ends here, so the caller has to test the pointer before using it.
    return nullptr;
}

}  // namespace kestravo::tool
