#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

// Where a connection may go: every address a host stands for, IPv6 or IPv4.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
};

// The addresses of host (a name, a dotted IPv4 address, or an IPv6 literal,
// with or without brackets) in the resolver's order, each with the port.
// Throws the Windows Sockets number of a failed resolution.
std::vector<Endpoint> ResolveEndpoints(const std::string& host, int port);

// Whether two endpoints are the same machine: the same address, whatever
// the ports; an IPv4 address and its IPv4-mapped IPv6 form are the same.
bool SameHost(const Endpoint& one, const Endpoint& other);

// An IPv6 literal without its brackets; anything else as it is.
std::string Unbracketed(const std::string& host);

// "host:port", or "[2001:db8::1]:995" for an IPv6 literal.
std::string HostAndPort(const std::string& host, int port);

// A Server or SmtpServer setting cut into its host and optional port:
// "host", "host:110", "2001:db8::1" (an IPv6 literal has no port unless it is
// bracketed), "[2001:db8::1]", "[2001:db8::1]:995", "[fe80::1%eth0]:995".
// A port is 1 to 65535. Nothing, with the reason in *reason, for anything
// else: a value that cannot be taken for sure is never guessed at.
struct ServerAddress {
    std::string host;
    std::optional<int> port;
};
std::optional<ServerAddress> ParseServer(const std::string& value, std::string* reason);

// Whether port is a TCP port (1 to 65535).
bool ValidPort(long long port);

// An IPv6 address without its zone ("fe80::1" of "fe80::1%eth0"); anything
// else as it is.
std::string WithoutZone(const std::string& host);

// Tests only: names answered with these literal addresses instead of the
// system's resolver (no hosts entry is the tests' to add); nullptr ends it.
using TestResolver = std::vector<std::string> (*)(const std::string& name);
void SetResolverForTesting(TestResolver resolver);
