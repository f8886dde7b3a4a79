/*
 * Parses the viewer's command line as one joined string, matching switches case-blind anywhere in
 * it. An ssh URL, when present, wins over everything else. Otherwise a product switch ends
 * parsing; without one, -remote, -flags and -pwd are each looked for on their own. Positions found
 * in the lowered copy also index the original line, since lowering keeps every byte in place, so
 * values keep their case. HelpWanted works on the raw argv instead, and InstanceEventName maps a
 * product switch to its instance event name.
 */
#include "logviewer/model/command_line.h"

#include <cctype>
#include <cstdlib>

namespace {

// Lowers byte for byte through unsigned char, so the result has the same length as the input.
std::string Lowered(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The text after a switch up to the next blank (or the given stop).
std::string ValueAfter(const std::string& line, std::size_t at, char stop = '\0') {
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != stop) {
        ++end;
    }
    return line.substr(at, end - at);
}

// Maps a -flags letter, in either case, to its bit; unknown letters add nothing.
std::uint32_t FlagOf(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A':
            return 1;
        case 'I':
            return 2;
        case 'W':
            return 4;
        case 'E':
            return 8;
        case 'O':
            return 16;
        case 'S':
            return 32;
        default:
            return 0;
    }
}

}  // namespace

CommandLine ParseCommandLine(const std::string& line) {
    CommandLine parsed;
    const std::string lower = Lowered(line);
    const std::size_t ssh = lower.find("ssh://");
    if (ssh != std::string::npos && (ssh == 0 || IsBlank(line[ssh - 1]))) {
        // Before the switches, which a host name could hold ("mail-gannet").
        const std::string url = "ssh://" + ValueAfter(line, ssh + 6);
        // When ParseSshUrl yields no connection it fills sshError; the URL is then put in front of
        // that message, which main prints before exiting.
        parsed.ssh = ParseSshUrl(url, &parsed.sshError);
        if (!parsed.ssh) {
            parsed.sshError = url + ": " + parsed.sshError;
        }
        // Every other switch is ignored once an ssh URL was seen.
        return parsed;
    }
    // Matched as substrings in this order, so a line holding both -harbor and -gannet picks the
    // former.
    if (lower.find("-harbor") != std::string::npos) {
        parsed.product = ProductSwitch::kHarbor;
    } else if (lower.find("-gannet") != std::string::npos) {
        parsed.product = ProductSwitch::kGannet;
    } else if (lower.find("-thresherpro") != std::string::npos) {
        parsed.product = ProductSwitch::kThresherPro;
    }
    // A product switch means local logs, so -remote, -flags and -pwd are not read.
    if (parsed.product != ProductSwitch::kNone) {
        return parsed;
    }
    std::size_t remote = lower.find("-remote:");
    if (remote != std::string::npos) {
        parsed.remote = true;
        std::size_t at = remote + 8;
        const std::string bracketed = ValueAfter(line, at, ']');
        // For "-remote:[2001:db8::7]:2500" the scan stops at ']' and gives "[2001:db8::7"; the
        // bracket follows, so the host is "2001:db8::7" and at moves past ']' onto the ':'.
        if (!bracketed.empty() && bracketed[0] == '[' && at + bracketed.size() < line.size() &&
            line[at + bracketed.size()] == ']') {
            // An IPv6 address holds colons of its own: "[2001:db8::7]:2500".
            parsed.host = bracketed.substr(1);
            at += bracketed.size() + 1;
        } else {
            // Without brackets the host ends at the first colon: "mail:2500" gives "mail", and at
            // lands on the colon.
            parsed.host = ValueAfter(line, at, ':');
            at += parsed.host.size();
        }
        if (at < line.size() && line[at] == ':') {
            // atoi yields 0 for a port that is not a number; without a colon the port keeps its
            // default.
            parsed.port = std::atoi(ValueAfter(line, at + 1).c_str());
        }
    }
    std::size_t flags = lower.find("-flags:");
    if (flags != std::string::npos) {
        parsed.flagsGiven = true;
        // The letters up to the next blank are ORed together: "-flags:IWE" gives 2|4|8 = 14.
        // flagsGiven is set even when no letter is known.
        for (char letter : ValueAfter(line, flags + 7)) {
            parsed.flags |= FlagOf(letter);
        }
    }
    std::size_t password = lower.find("-pwd:");
    // The password is taken only together with -remote, and it runs to the next blank.
    if (parsed.remote && password != std::string::npos) {
        parsed.password = ValueAfter(line, password + 5);
    }
    return parsed;
}

const char* InstanceEventName(ProductSwitch product) {
    switch (product) {
        case ProductSwitch::kHarbor:
            return "Harbor Log File Viewer Event";
        case ProductSwitch::kGannet:
            return "Gannet Log File Viewer Event";
        case ProductSwitch::kThresherPro:
            return "Thresher Pro Log File Viewer Event";
        case ProductSwitch::kNone:
            break;
    }
    // kNone has no event name, so the result is empty.
    return "";
}

bool HelpWanted(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An exact, case-sensitive match per argument, unlike the other switches.
        if (argument == "-h" || argument == "--help") {
            return true;
        }
    }
    return false;
}

// Printed by main for -h or --help before any window exists.
const char kCommandLineUsage[] =
    "Usage: tideview [-harbor | -gannet | -thresherpro]\n"
    "       tideview -remote:HOST[:PORT] [-flags:LETTERS] [-pwd:PASSWORD]\n"
    "       tideview ssh://[USER@]HOST[:PORT][/DIRECTORY]\n"
    "\n"
    "Shows the day logs of the mail programs and follows today's log as it grows.\n"
    "\n"
    "  -harbor              one viewer for the Harbor gateway's logs\n"
    "  -gannet              the Gannet collector's logs first; one viewer for them\n"
    "  -thresherpro         one viewer for the Thresher Pro logs\n"
    "                       (a second viewer started with the same switch brings\n"
    "                       the first one to the front and ends)\n"
    "  -remote:HOST[:PORT]  the day logs of a remote Harbor system (port 20000\n"
    "                       unless given); not with a product switch. An IPv6\n"
    "                       address goes in brackets: -remote:[2001:db8::7]:2500\n"
    "  -flags:LETTERS       the event types fetched from it: A All, I Info,\n"
    "                       W Warning, E Error, O I/O, S System\n"
    "  -pwd:PASSWORD        its password\n"
    "  ssh://[USER@]HOST[:PORT][/DIRECTORY]\n"
    "                       the collector's day logs on another machine, read\n"
    "                       through your own ssh (keys, agent, ~/.ssh/config; no\n"
    "                       password is asked for). DIRECTORY defaults to\n"
    "                       /var/log/gannet; an IPv6 address goes in brackets;\n"
    "                       $GANNET_SSH_CONFIG names an ssh configuration file\n"
    "  -h, --help           this text\n"
    "\n"
    "The switches may stand anywhere on the command line, in any case.\n";
