#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command an OAuth 2.0 log-in asks for its access token (TokenCommand,
// SmtpTokenCommand), run without a shell just before each log-in.
//
// The command line is split into words at blanks (spaces, tabs). 'Single
// quotes' keep everything up to the next single quote as it is; "double
// quotes" group words too, and inside them a backslash keeps the double
// quote or backslash after it (any other backslash stays); outside quotes
// a backslash keeps the character after it. Nothing else is special: no variables, no
// wildcards, no redirections. The first word is the program, looked up in
// PATH when it has no "/".
//
// The program runs with standard input on /dev/null and no other of the
// collector's files, in a process group of its own. The first line of its
// standard output is the token. It fails when it cannot be started, exits
// other than with status 0, is killed by a signal, prints nothing on its
// first line, prints more than kTokenOutputLimit octets, or is still
// running after the time limit (the whole process group is killed then).

// How long a token command may run.
inline constexpr std::chrono::milliseconds kTokenCommandLimit{30000};
// How much it may print on its standard output.
inline constexpr std::size_t kTokenOutputLimit = 64 * 1024;

// The words of a command line; nothing, with why in `why`, for an empty
// line, an unclosed quote or a backslash at its very end.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string& why);

struct TokenCommandResult {
    std::optional<std::string> token;  // the first line of the output
    // Without a token, why not: "exit status 3: <first line of standard
    // error>", "killed by signal 9", "no output within 30 s", ...
    std::string failure;
};

// Runs the command line and waits for it, at most `limit`. Never throws.
TokenCommandResult RunTokenCommand(const std::string& commandLine,
                                   std::chrono::milliseconds limit = kTokenCommandLimit);
