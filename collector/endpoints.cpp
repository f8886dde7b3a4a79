/*
 * Turns a setting's host and port into socket addresses, and writes and reads the "host:port" text
 * of settings. ResolveEndpoints strips IPv6 brackets and takes a numeric address as it stands.
 * Otherwise it asks the test resolver when one is set, then getaddrinfo, and writes the port into
 * each address found.
 */
#include "collector/endpoints.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/winsock_errors.h"

namespace {

// Atomic, so a test may set or clear it while other threads resolve.
std::atomic<TestResolver> testResolver{nullptr};

// A numeric address, or nothing.
std::optional<Endpoint> Literal(const std::string& host, int port) {
    Endpoint endpoint;
    in6_addr six{};
    in_addr four{};
    // IPv6 is tried first; the port goes in network byte order, cast to 16 bits.
    if (inet_pton(AF_INET6, host.c_str(), &six) == 1) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
        address->sin6_family = AF_INET6;
        address->sin6_addr = six;
        address->sin6_port = htons(static_cast<std::uint16_t>(port));
        endpoint.length = sizeof(sockaddr_in6);
        endpoint.family = AF_INET6;
        return endpoint;
    }
    // inet_aton, not inet_pton: the dotted forms the collector always took
    // ("127.1") still work.
    if (inet_aton(host.c_str(), &four) != 0) {
        auto* address = reinterpret_cast<sockaddr_in*>(&endpoint.address);
        address->sin_family = AF_INET;
        address->sin_addr = four;
        address->sin_port = htons(static_cast<std::uint16_t>(port));
        endpoint.length = sizeof(sockaddr_in);
        endpoint.family = AF_INET;
        return endpoint;
    }
    return std::nullopt;
}

}  // namespace

std::string Unbracketed(const std::string& host) {
    // "[::1]" gives "::1"; "[::1" or a lone "[" comes back unchanged.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string HostAndPort(const std::string& host, int port) {
    const std::string bare = Unbracketed(host);
    // Any colon marks an IPv6 literal: ("::1", 995) and ("[::1]", 995) both give "[::1]:995".
    const std::string shown = bare.find(':') != std::string::npos ? "[" + bare + "]" : bare;
    return shown + ":" + std::to_string(port);
}

ServerAddress SplitServer(const std::string& server) {
    // For "[2001:db8::1]:995" close is 12, the host is the 11 characters between the brackets, and
    // atoi reads 995; anything but ":" after "]" leaves the port unset.
    if (!server.empty() && server.front() == '[' && server.find(']') != std::string::npos) {
        const std::size_t close = server.find(']');
        ServerAddress address{server.substr(1, close - 1), std::nullopt};
        if (close + 1 < server.size() && server[close + 1] == ':') {
            address.port = std::atoi(server.c_str() + close + 2);
        }
        return address;
    }
    const std::size_t colon = server.find(':');
    if (colon == std::string::npos) {
        return {server, std::nullopt};
    }
    // "host:" gives port 0, atoi of the empty text.
    return {server.substr(0, colon), std::atoi(server.c_str() + colon + 1)};
}

void SetResolverForTesting(TestResolver resolver) {
    testResolver = resolver;
}

std::vector<Endpoint> ResolveEndpoints(const std::string& host, int port) {
    const std::string bare = Unbracketed(host);
    if (std::optional<Endpoint> literal = Literal(bare, port)) {
        return {*literal};
    }
    std::vector<Endpoint> endpoints;
    if (TestResolver resolver = testResolver.load()) {
        // Answers that are not literals are dropped; if none is left, the system's resolver is
        // asked after all.
        for (const std::string& address : resolver(bare)) {
            if (std::optional<Endpoint> literal = Literal(address, port)) {
                endpoints.push_back(*literal);
            }
        }
        if (!endpoints.empty()) {
            return endpoints;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // No service is given, so the port is set in each address below; SOCK_STREAM keeps one entry
    // per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(bare.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // errno goes along for the case where getaddrinfo reports a system error.
        throw platform::WinsockErrorFromResolver(result, errno);
    }
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Other families are skipped, so the result can be empty without an error.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        Endpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        endpoint.family = entry->ai_family;
        if (entry->ai_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(&endpoint.address)->sin6_port =
                htons(static_cast<std::uint16_t>(port));
        } else {
            reinterpret_cast<sockaddr_in*>(&endpoint.address)->sin_port =
                htons(static_cast<std::uint16_t>(port));
        }
        endpoints.push_back(endpoint);
    }
    freeaddrinfo(found);
    return endpoints;
}
