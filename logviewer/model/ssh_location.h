#pragma once

#include <optional>
#include <string>
#include <string_view>

// A log directory on another machine, reached through the user's own ssh:
// "ssh://[user@]host[:port][/directory]".
struct SshLocation {
    std::string user;       // empty: ssh's own choice (its configuration, else the local user)
    std::string host;       // a name, a dotted IPv4 address or an IPv6 address (no brackets)
    int port = 0;           // 0: ssh's own choice
    std::string directory;  // absolute

    bool operator==(const SshLocation&) const = default;
};

// Parses an ssh:// address; without a directory it is the installed
// collector's log directory. Nothing, and why in error, when the address is
// not one: a host or user that ssh could take for an option (a leading '-')
// or that holds characters no host or user name has, a port outside 1 to
// 65535, a directory with control characters. The directory is an absolute
// path ("%20" and the like decoded), without a trailing '/'.
std::optional<SshLocation> ParseSshUrl(std::string_view url, std::string* error = nullptr);

// Whether ParseSshUrl would take these as they stand.
bool ValidSshHost(std::string_view host);
bool ValidSshUser(std::string_view user);
bool ValidSshDirectory(std::string_view directory);

// "ssh://admin@[::1]:2222/var/log/gannet", as ParseSshUrl reads it back.
std::string SshUrl(const SshLocation& location);

// How the window names the machine: "admin@mail.example.org", "[::1]:2222".
std::string SshDisplayName(const SshLocation& location);

// Where the collector of an installed system writes its day logs.
std::string InstalledLogDirectory();
