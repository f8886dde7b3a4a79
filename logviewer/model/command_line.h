#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logviewer/model/ssh_location.h"

// What the viewer was started with. The switches are found anywhere in the
// command line, case ignored; of the product switches only the first of
// "-harbor", "-gannet", "-thresherpro" counts, and remote mode is taken only
// without one.
enum class ProductSwitch { kNone, kHarbor, kGannet, kThresherPro };

struct CommandLine {
    ProductSwitch product = ProductSwitch::kNone;
    bool remote = false;
    std::string host;
    int port = 20000;
    bool flagsGiven = false;
    std::uint32_t flags = 0;  // A 1, I 2, W 4, E 8, O 16, S 32
    std::string password;
    // An "ssh://[user@]host[:port][/directory]" argument: that machine's day
    // logs through ssh; the other switches then do not count.
    std::optional<SshLocation> ssh;
    std::string sshError;  // why an ssh:// argument is no address
};

CommandLine ParseCommandLine(const std::string& line);

// The named event a product's viewer instance answers to.
const char* InstanceEventName(ProductSwitch product);

// "-h" or "--help" as an argument of its own (a switch found inside
// another word, as "-h" is in "-harbor", does not count).
bool HelpWanted(int argc, const char* const* argv);

// What --help prints.
extern const char kCommandLineUsage[];
