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

// An IPv6 literal without its brackets; anything else as it is.
std::string Unbracketed(const std::string& host);

// "host:port", or "[2001:db8::1]:995" for an IPv6 literal.
std::string HostAndPort(const std::string& host, int port);

// A Server setting cut into its host and optional port: "host", "host:110",
// "[2001:db8::1]", "[2001:db8::1]:995". A port that is not a number counts
// as 0, as atoi has it.
struct ServerAddress {
    std::string host;
    std::optional<int> port;
};
ServerAddress SplitServer(const std::string& server);

// Tests only: names answered with these literal addresses instead of the
// system's resolver (no hosts entry is the tests' to add); nullptr ends it.
using TestResolver = std::vector<std::string> (*)(const std::string& name);
void SetResolverForTesting(TestResolver resolver);
