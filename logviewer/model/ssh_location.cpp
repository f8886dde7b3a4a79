#include "logviewer/model/ssh_location.h"

#include <cctype>

#include "platform/install_layout.h"

namespace {

constexpr std::string_view kScheme = "ssh://";
// 253: the longest host name DNS allows.
constexpr std::size_t kLongestHost = 253;
constexpr std::size_t kLongestUser = 64;
constexpr std::size_t kLongestDirectory = 4096;

bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Lets each failure set the reason and fail in one statement; with a null error it only fails.
bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

bool IsIpv6Literal(std::string_view host) {
    if (host.find(':') == std::string_view::npos) {
        return false;
    }
    for (char c : host) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
            return false;
        }
    }
    return true;
}

// "%2F" and the like turned back into their bytes; nothing for a broken one.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        // Two hex digits must follow each '%': a trailing "%2" or a "%zz" fails the whole path.
        // Example: "/var/log%20x" gives "/var/log x".
        if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) {
            return std::nullopt;
        }
        // A decoded byte is taken as it comes: "%2F" becomes a plain '/', and "%00" becomes a
        // control byte that ValidSshDirectory then refuses.
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return decoded;
}

}  // namespace

// A leading '-' is refused before anything else, for IPv6 literals too, so ssh never reads the
// host as an option. Example: "host_1.local" passes; "a b" fails on the blank.
bool ValidSshHost(std::string_view host) {
    if (host.empty() || host.size() > kLongestHost || host.front() == '-') {
        return false;
    }
    if (IsIpv6Literal(host)) {
        return true;
    }
    for (char c : host) {
        if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool ValidSshUser(std::string_view user) {
    if (user.empty() || user.size() > kLongestUser || user.front() == '-') {
        return false;
    }
    for (char c : user) {
        if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// Only control bytes are refused; blanks, quotes and '%' are kept, and the connection shell-quotes
// the path before it is sent.
bool ValidSshDirectory(std::string_view directory) {
    if (directory.empty() || directory.size() > kLongestDirectory || directory.front() != '/') {
        return false;
    }
    for (char c : directory) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::optional<SshLocation> ParseSshUrl(std::string_view url, std::string* error) {
    // The scheme must be lower case, exactly as written.
    if (url.size() < kScheme.size() || std::string_view(url.substr(0, kScheme.size())) != kScheme) {
        Fail(error, "An ssh address starts with ssh://");
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    SshLocation location;
    // Without a '/' after the authority, the directory is the installed log directory.
    location.directory = InstalledLogDirectory();
    if (slash != std::string_view::npos) {
        const std::optional<std::string> path = PercentDecoded(rest.substr(slash));
        if (!path || !ValidSshDirectory(*path)) {
            Fail(error, "The directory of the ssh address is not a usable path");
            return std::nullopt;
        }
        location.directory = *path;
        // Example: "/var/log//" becomes "/var/log"; a lone "/" is kept.
        while (location.directory.size() > 1 && location.directory.back() == '/') {
            location.directory.pop_back();
        }
    }
    // The last '@' splits, so "a@b@host" gives user "a@b", which ValidSshUser then refuses.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        location.user = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
        if (!ValidSshUser(location.user)) {
            Fail(error,
                 "The user name of the ssh address is not one (letters, digits, '.', '_' "
                 "and '-', not first)");
            return std::nullopt;
        }
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            Fail(error, "The IPv6 address of the ssh address lacks its closing bracket");
            return std::nullopt;
        }
        // Example: "[::1]:2222" has close at 4, so the host is "::1", after is ":2222" and the
        // port is "2222".
        location.host = std::string(authority.substr(1, close - 1));
        if (!IsIpv6Literal(location.host)) {
            Fail(error, "Only an IPv6 address goes in brackets");
            return std::nullopt;
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            Fail(error, "Only a port may follow the IPv6 address");
            return std::nullopt;
        }
        port = after.empty() ? after : after.substr(1);
        if (!after.empty() && port.empty()) {
            Fail(error, "The port of the ssh address is missing");
            return std::nullopt;
        }
    } else {
        // Without brackets, the first ':' ends the host and the rest is the port, so an
        // unbracketed IPv6 address fails on its host or its port.
        const std::size_t colon = authority.find(':');
        location.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) {
                Fail(error, "The port of the ssh address is missing");
                return std::nullopt;
            }
        }
    }
    const bool bracketed = !authority.empty() && authority.front() == '[';
    if (!ValidSshHost(location.host) || IsIpv6Literal(location.host) != bracketed) {
        Fail(error, location.host.empty() ? "The ssh address names no host"
                                          : "The host of the ssh address is not a host name or "
                                            "address");
        return std::nullopt;
    }
    if (!port.empty()) {
        int value = 0;
        for (char c : port) {
            // The check against 65535 comes before each digit, so a long run of digits stops early
            // and never overflows int. Example: "70000" ends at 70000 and fails the range check;
            // "0" and "22a" fail too.
            if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535) {
                value = 0;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) {
            Fail(error, "The port of the ssh address is not a number from 1 to 65535");
            return std::nullopt;
        }
        location.port = value;
    }
    return location;
}

std::string SshDisplayName(const SshLocation& location) {
    std::string name;
    if (!location.user.empty()) {
        name.append(location.user).append("@");
    }
    // A host holding ':' is an IPv6 address and goes in brackets, so a port after it stays
    // readable: "[::1]:2222".
    if (location.host.find(':') != std::string::npos) {
        name.append("[").append(location.host).append("]");
    } else {
        name.append(location.host);
    }
    if (location.port != 0) {
        name.append(":").append(std::to_string(location.port));
    }
    return name;
}

std::string SshUrl(const SshLocation& location) {
    std::string path;
    for (char c : location.directory) {
        // Only these five bytes are escaped, and ParseSshUrl decodes any '%XX', so the rest reads
        // back as it stands. Example: "/var/log x" becomes "/var/log%20x".
        if (c == '%' || c == ' ' || c == '@' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            path += '%';
            path += kHex[static_cast<unsigned char>(c) >> 4];
            path += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            path += c;
        }
    }
    return std::string(kScheme) + SshDisplayName(location) + path;
}

std::string InstalledLogDirectory() {
    return platform::LayoutFor("/usr/bin", "", "").logDirectory;
}
