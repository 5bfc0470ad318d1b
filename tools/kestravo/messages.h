// SPDX-License-Identifier: MIT
// The tool's messages on standard error, all in one form:
//   kestravo COMMAND: what could not be done to 'NAME': why (N)
// Names are always in single quotes (Quote), whatever the message.
#pragma once

#include <string>
#include <string_view>

namespace kestravo::tool {

// name in single quotes, for a message. A control character (a newline in a
// name, an escape sequence) is shown as '?', so that a message stays one
// line and cannot drive the terminal.
std::string Quote(std::string_view name);

// The command the messages are about ("copy"); empty before one is known.
void SetCommandName(std::string_view command);

// "kestravo COMMAND: text" and a newline on standard error, after whatever
// standard output holds so far, so that the two stay in order on a terminal.
void Warn(std::string_view text);

// Asks "kestravo COMMAND: question" on standard error and reads a line of
// standard input: whether it starts with 'y' or 'Y' (blanks skipped). The
// end of the input is a no.
bool Ask(std::string_view question);

}  // namespace kestravo::tool
