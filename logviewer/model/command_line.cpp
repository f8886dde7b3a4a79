#include "logviewer/model/command_line.h"

#include <cctype>
#include <cstdlib>

namespace {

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
    if (lower.find("-harbor") != std::string::npos) {
        parsed.product = ProductSwitch::kHarbor;
    } else if (lower.find("-gannet") != std::string::npos) {
        parsed.product = ProductSwitch::kGannet;
    } else if (lower.find("-thresherpro") != std::string::npos) {
        parsed.product = ProductSwitch::kThresherPro;
    }
    if (parsed.product != ProductSwitch::kNone) {
        return parsed;
    }
    std::size_t remote = lower.find("-remote:");
    if (remote != std::string::npos) {
        parsed.remote = true;
        std::size_t at = remote + 8;
        parsed.host = ValueAfter(line, at, ':');
        at += parsed.host.size();
        if (at < line.size() && line[at] == ':') {
            parsed.port = std::atoi(ValueAfter(line, at + 1).c_str());
        }
    }
    std::size_t flags = lower.find("-flags:");
    if (flags != std::string::npos) {
        parsed.flagsGiven = true;
        for (char letter : ValueAfter(line, flags + 7)) {
            parsed.flags |= FlagOf(letter);
        }
    }
    std::size_t password = lower.find("-pwd:");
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
    return "";
}
