/*
 * Turns the program's arguments into RunOptions in one left-to-right pass and supplies the --help
 * text. Flags may repeat without effect, and each --account value is appended in the order given.
 * The first argument that makes no sense stops the pass with a message, and options keeps whatever
 * was set before it.
 */
#include "collector/run/command_line.h"

bool ParseCommandLine(const std::vector<std::string>& arguments, RunOptions& options,
                      std::string& problem) {
    const std::string accountEquals = "--account=";
    // An index loop rather than a range loop, because --account and -a consume the following
    // argument as their value.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version" || argument == "-V") {
            options.version = true;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--account" || argument == "-a") {
            // The value must exist and be non-empty. Both ["-a"] and ["-a", ""] give "-a needs an
            // account: its number or account@server", naming the spelling that was used.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                problem = argument + " needs an account: its number or account@server";
                return false;
            }
            // The value is taken verbatim, so ["-a", "-v"] names an account "-v" rather than
            // turning on verbose; the pre-increment keeps the loop from reading it a second time.
            options.accounts.push_back(arguments[++i]);
        } else if (argument.compare(0, accountEquals.size(), accountEquals) == 0) {
            if (argument.size() == accountEquals.size()) {
                problem = "--account needs an account: its number or account@server";
                return false;
            }
            options.accounts.push_back(argument.substr(accountEquals.size()));
        } else if (!argument.empty() && argument[0] == '-') {
            problem = "unknown option " + argument;
            return false;
        } else {
            problem = "unexpected argument " + argument + " (accounts are named with --account)";
            return false;
        }
    }
    return true;
}

// The exit statuses listed here match the values of ExitStatus one for one.
std::string UsageText() {
    return "Usage: gannet [OPTION]...\n"
           "Collects the mail of every enabled POP3 account once and relays it to the\n"
           "SMTP server; what it does is written to the day log.\n"
           "\n"
           "  -a, --account NAME  collect only this account: its number (0 for the key\n"
           "                      Collection0) or account@server as the summary names\n"
           "                      it; may be given more than once\n"
           "      --check         check the settings, then log in to each enabled\n"
           "                      account's POP3 server (STAT, QUIT) and to the SMTP\n"
           "                      server (QUIT); one line per account, nothing\n"
           "                      collected, no store written\n"
           "  -v, --verbose       the day-log lines of this run also on standard error,\n"
           "                      the summary on standard output\n"
           "  -V, --version       print the version and exit\n"
           "  -h, --help          print this help and exit\n"
           "\n"
           "An account has failed when its session logged an error line; warnings\n"
           "alone are no failure.\n"
           "\n"
           "Exit status:\n"
           "   0  every enabled account collected, with or without mail\n"
           "   1  some accounts failed, others were collected\n"
           "   2  no account could be collected: every enabled account failed\n"
           "  64  a command-line error; nothing was done\n"
           "  71  the single-instance flag could not be made, or gannet could not\n"
           "      become its service user; nothing was done\n"
           "  75  another run holds the single-instance flag; nothing was done\n"
           "  78  the settings are missing or cannot be read; nothing was collected\n";
}
