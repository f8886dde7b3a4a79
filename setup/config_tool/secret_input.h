#pragma once

#include <optional>
#include <string>

// Where a password or account name comes from when it is not given on the
// command line, where every user of the machine could read it.
enum class SecretSource {
    kTerminal,  // asked for on the controlling terminal, without echo
    kStdin,     // the first line of standard input (--password-stdin)
};

// One line without its line end; nothing, with the reason, when there is no
// terminal to ask on, the input ends first, or the line is too long.
std::optional<std::string> ReadSecret(const std::string& prompt, SecretSource source,
                                      std::string* reason);
