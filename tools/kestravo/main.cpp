// SPDX-License-Identifier: MIT
// kestravo: the library's operations on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "commands.h"
#include "messages.h"
#include "platform.h"
#include "kestravo.hpp"
#include "kestravo_ext.h"

namespace kestravo::tool {

namespace {

// Runs one command per process and turns its outcome into the exit status. main prepares the
// process and calls Run, which finds the command by its first word, parses the rest against that
// command's options and operand limits, and calls its run function. Mistakes in the command line
// end in UsageFailure, and other standard exceptions are printed by Run; both give kExitTrouble.
// Help that was asked for goes to standard output, help after a mistake to standard error. main
// checks standard output last, since a failed write can still change the status.
void PrintToolHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: kestravo COMMAND [ARGUMENTS]\n"
                 "       kestravo COMMAND --help\n"
                 "       kestravo help [COMMAND]\n"
                 "\n"
                 "Commands:\n");
    for (const Command& command : AllCommands())
        std::fprintf(out, "  %-9s %.*s\n", std::string(command.name).c_str(),
                     static_cast<int>(command.summary.size()), command.summary.data());
    std::fprintf(out,
                 "\n"
                 "Exit status: 0 success (compare, show: same contents and size), 1 the files\n"
                 "differ (exists: the file cannot be opened for reading and writing), 2 trouble:\n"
                 "a failed operation says on standard error what it could not do to which file\n"
                 "and why.\n");
}

void PrintCommandHelp(const Command& command) {
    // The one-line summary as a sentence.
    std::string summary(command.summary);
    // Only an ASCII small letter changes, by 32: 'c' (99) becomes 'C' (67).
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] -= 'a' - 'A';
    std::printf("Usage: kestravo %.*s\n\n%s.\n", static_cast<int>(command.synopsis.size()),
                command.synopsis.data(), summary.c_str());
    if (!command.details.empty())
        std::printf("\n%.*s", static_cast<int>(command.details.size()), command.details.data());
    std::printf("%.*s", static_cast<int>(command.more.size()), command.more.data());
}

// With a null command the message is followed by the tool's whole help, with a known one by its
// synopsis alone and a hint.
int UsageFailure(const Command* command, const std::string& what) {
    Warn(what);
    if (command == nullptr) {
        PrintToolHelp(stderr);
    } else {
        const std::string name(command->name);
        std::fprintf(stderr, "Usage: kestravo %.*s\nTry 'kestravo help %s'.\n",
                     static_cast<int>(command->synopsis.size()), command->synopsis.data(),
                     name.c_str());
    }
    return kExitTrouble;
}

// kestravo help [COMMAND]: the tool's help, or one command's.
int RunHelp(std::span<const std::string_view> words) {
    if (words.empty()) {
        PrintToolHelp(stdout);
        return kExitSame;
    }
    SetCommandName("help");
    if (words.size() > 1) return UsageFailure(nullptr, "extra operand " + Quote(words[1]));
    const Command* command = FindCommand(words[0]);
    if (command == nullptr) return UsageFailure(nullptr, "unknown command " + Quote(words[0]));
    PrintCommandHelp(*command);
    return kExitSame;
}

int Run(int argc, char** argv) {
    std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.empty()) return UsageFailure(nullptr, "no command given");
    const std::string_view first = words.front();
    // Handled before the lookup, so a word after any of the three names a command: '--help copy'
    // works like 'help copy'.
    if (first == "--help" || first == "-h" || first == "help")
        return RunHelp(std::span(words).subspan(1));
    // first is a copy and still holds the word as typed, which the message below quotes.
    if (first == "--version") words.front() = "version";

    const Command* command = FindCommand(words.front());
    if (command == nullptr) return UsageFailure(nullptr, "unknown command " + Quote(first));
    // Set before parsing, so that messages about bad options already carry the command's name.
    SetCommandName(command->name);
    try {
        const ParsedArgs args =
            ParseArgs(std::span(words).subspan(1), command->options, command->minOperands,
                      command->maxOperands);
        if (args.help) {
            PrintCommandHelp(*command);
            return kExitSame;
        }
        return command->run(args);
    } catch (const UsageError& e) {
        // Caught apart from the other exceptions, because only a bad command line calls for the
        // synopsis.
        return UsageFailure(command, e.what());
    } catch (const std::exception& e) {
        // Failed operations (kestravo::error carries "file not found (2)"),
        // names too long for the library, and the like.
        Warn(e.what());
        return kExitTrouble;
    }
}

}  // namespace

}  // namespace kestravo::tool

int main(int argc, char** argv) {
    // Errors as values: a failed operation returns, and the tool says what
    // happened to which file (failure.h) and ends with exit status 2.
    kestravo_fatal_mode(KESTRAVO_FATAL_RETURN);
    kestravo::tool::platform::IgnoreFileSizeLimitSignal();
    const int status = kestravo::tool::Run(argc, argv);
    // The flush finds errors in text still buffered, ferror those of earlier writes. A comparison
    // that found a difference (1) but could not print it ends with 2.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // A command that already said why it failed has said it.
        if (status != kestravo::tool::kExitTrouble)
            kestravo::tool::Warn(std::string("cannot write standard output: ") + std::strerror(errno));
        return kestravo::tool::kExitTrouble;
    }
    return status;
}
