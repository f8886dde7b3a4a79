/*
 * Turns gannet-oauth2's arguments into Oauth2Options. The first argument picks the command. Each
 * later argument is then FILE, --help, or an option from the table ValueOptions builds for that
 * command. An option's value is stored as text, or, for --timeout and --wait, read as seconds.
 * After the loop the whole set is checked in a fixed order, so the first missing piece found is
 * the one reported. Oauth2Usage is the matching help text.
 */
#include "oauth2/oauth2_command_line.h"

#include <map>

namespace {

constexpr long kLongestTimeout = 600;
constexpr long kLongestWait = 3600;

// The options that take a value, and where it goes; those of init only
// are refused for token.
std::map<std::string, std::string*> ValueOptions(Oauth2Options& options) {
    // A null target marks an option that is read as seconds instead of stored as text. --timeout
    // is the one option token takes, so for token every init option falls through to "unknown
    // option".
    std::map<std::string, std::string*> taken{{"--timeout", nullptr}};
    if (options.command == "init") {
        taken.insert({{"--provider", &options.provider},
                      {"--client-id", &options.clientId},
                      {"--client-secret", &options.clientSecret},
                      {"--tenant", &options.tenant},
                      {"--scope", &options.scope},
                      {"--flow", &options.flow},
                      {"--device-url", &options.deviceUrl},
                      {"--auth-url", &options.authUrl},
                      {"--token-url", &options.tokenUrl},
                      {"--ca-file", &options.caFile},
                      {"--wait", nullptr}});
    }
    return taken;
}

// A number of seconds from 1 to longest.
bool ReadSeconds(const std::string& text, long longest, long& seconds) {
    // At most four digits means std::stol can never overflow or throw, and no sign or space gets
    // through. Leading zeros do pass: "0600" reads as 600, which --timeout takes, but "601" is
    // refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    seconds = std::stol(text);
    return seconds >= 1 && seconds <= longest;
}

}  // namespace

bool ParseOauth2CommandLine(const std::vector<std::string>& arguments, Oauth2Options& options,
                            std::string& why) {
    if (arguments.empty()) {
        why = "a command is needed: init or token";
        return false;
    }
    options.command = arguments[0];
    if (options.command == "--help" || options.command == "help") {
        options.command = "help";
        return true;
    }
    if (options.command != "init" && options.command != "token") {
        why = "unknown command " + options.command + "; it takes init or token";
        return false;
    }
    const std::map<std::string, std::string*> taken = ValueOptions(options);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Returns at once, so any arguments after --help are never checked.
        if (argument == "--help") {
            options.command = "help";
            return true;
        }
        // Anything not starting with "--" is FILE, a lone "-" included. A second such argument is
        // refused instead of replacing the first.
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (!options.file.empty()) {
                why = "one FILE only: " + argument;
                return false;
            }
            options.file = argument;
            continue;
        }
        auto found = taken.find(argument);
        if (found == taken.end()) {
            why = "unknown option " + argument + " for " + options.command;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            why = argument + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, so "--scope --flow" sets
        // scope to "--flow". A repeated option keeps its last value.
        const std::string& value = arguments[++i];
        const bool isWait = argument == "--wait";
        const long longest = isWait ? kLongestWait : kLongestTimeout;
        // Text values are stored unchecked here: --flow is checked after the loop, and --provider
        // later by the command.
        if (found->second != nullptr) {
            *found->second = value;
        } else if (!ReadSeconds(value, longest,
                                isWait ? options.waitSeconds : options.timeoutSeconds)) {
            why = argument + " " + value + ": takes seconds from 1 to " + std::to_string(longest);
            return false;
        }
    }
    // These checks come after the loop, so options may come before or after FILE. An empty --flow
    // keeps the provider's own flow.
    if (options.file.empty()) {
        why = options.command + " needs a FILE";
        return false;
    }
    if (options.command == "init" && options.provider.empty()) {
        why = "init needs --provider microsoft, google or custom";
        return false;
    }
    if (options.command == "init" && !options.flow.empty() && options.flow != "device" &&
        options.flow != "browser") {
        why = "--flow " + options.flow + ": takes device or browser";
        return false;
    }
    if (options.command == "init" && options.clientId.empty()) {
        why = "init needs --client-id, the application's id at the provider";
        return false;
    }
    return true;
}

std::string Oauth2Usage() {
    return "Usage: gannet-oauth2 init FILE --provider microsoft|google|custom --client-id ID\n"
           "                          [--client-secret SECRET] [--tenant TENANT] [--scope SCOPE]\n"
           "                          [--flow device|browser] [--device-url URL] [--auth-url URL]\n"
           "                          [--token-url URL] [--ca-file FILE] [--timeout SECONDS]\n"
           "                          [--wait SECONDS]\n"
           "       gannet-oauth2 token FILE [--timeout SECONDS]\n"
           "\n"
           "init signs in once, with a code entered on any device (the device flow) or in a\n"
           "browser sent back to this machine (the browser flow, Google's), and keeps the\n"
           "tokens in FILE (mode 0600); token prints a valid access token from FILE,\n"
           "refreshing it when it expires within five minutes. See gannet-oauth2(1).\n";
}
