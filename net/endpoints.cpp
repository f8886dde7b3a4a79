/*
 * Turns host names and server settings into socket addresses and compares them. ResolveEndpoints
 * tries a numeric literal first, then the test resolver if one is set, then getaddrinfo, and
 * writes the port into every result. ParseServer splits a setting into host and optional port by
 * its brackets and colon count. SameHost compares addresses, reading an IPv4-mapped IPv6 address
 * as IPv4. The zone parsing of ParseIpv6 backs Literal, IsIpv6Literal and so ParseServer and
 * WithoutZone.
 */
#include "net/endpoints.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/winsock_errors.h"

namespace {

// Read with load() on each ResolveEndpoints call, so a test may set or clear it while other
// threads resolve.
std::atomic<TestResolver> testResolver{nullptr};

// The scope of an IPv6 zone: an interface name or number; 0 when there is
// no such interface.
std::uint32_t ScopeOf(const std::string& zone) {
    // An all-digit zone under ten digits is taken as an index, so stoul stays within 32 bits
    // (999999999 at most): "fe80::1%3" gives 3. Any other text goes to if_nametoindex, which gives
    // 0 for an unknown name.
    if (!zone.empty() && zone.find_first_not_of("0123456789") == std::string::npos &&
        zone.size() < 10) {
        return static_cast<std::uint32_t>(std::stoul(zone));
    }
    return if_nametoindex(zone.c_str());
}

// An IPv6 literal, perhaps with a zone; the zone's text (empty without one).
bool ParseIpv6(const std::string& host, in6_addr& address, std::string& zone) {
    const std::size_t percent = host.find('%');
    // For "fe80::1%eth0" the zone is "eth0" and the address part "fe80::1"; without "%", substr(0,
    // npos) keeps the whole host. A trailing "%" with nothing after it is refused.
    zone = percent == std::string::npos ? "" : host.substr(percent + 1);
    if (percent != std::string::npos && zone.empty()) {
        return false;
    }
    return inet_pton(AF_INET6, host.substr(0, percent).c_str(), &address) == 1;
}

// A numeric address, or nothing. A zone that names no interface is the
// resolver's "host not found".
std::optional<Endpoint> Literal(const std::string& host, int port) {
    Endpoint endpoint;
    in6_addr six{};
    in_addr four{};
    std::string zone;
    if (ParseIpv6(host, six, zone)) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
        address->sin6_family = AF_INET6;
        address->sin6_addr = six;
        address->sin6_port = htons(static_cast<std::uint16_t>(port));
        // The scope is assigned inside the test; an unknown zone throws rather than returning
        // nothing, so ResolveEndpoints never passes such a host on to a resolver.
        if (!zone.empty() && (address->sin6_scope_id = ScopeOf(zone)) == 0) {
            throw static_cast<int>(platform::kWsaHostNotFound);
        }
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

bool IsIpv6Literal(const std::string& host) {
    in6_addr address{};
    std::string zone;
    return ParseIpv6(host, address, zone);
}

// A host name or dotted address: letters, digits, "-", "_" and dots only.
bool IsHostName(const std::string& host) {
    // Colons, brackets, "%" and spaces all fail, so "host:110" must be split at its colon before
    // this check, as ParseServer does.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Decimal digits only, 1 to 65535.
std::optional<int> ParsePort(const std::string& text) {
    // At most five digits keeps stoi in range (99999 at most); ValidPort then turns away "0" and
    // "65536". Leading zeros pass: "0110" is 110.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(text);
    return ValidPort(port) ? std::optional<int>(port) : std::nullopt;
}

// The IPv4 address of an IPv4 endpoint or of an IPv4-mapped IPv6 one.
std::optional<in_addr> Ipv4Of(const Endpoint& endpoint) {
    if (endpoint.family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(&endpoint.address)->sin_addr;
    }
    const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(&endpoint.address)->sin6_addr;
    if (endpoint.family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&six)) {
        return std::nullopt;
    }
    in_addr four{};
    std::memcpy(&four, six.s6_addr + 12, sizeof four);
    return four;
}

}  // namespace

bool SameHost(const Endpoint& one, const Endpoint& other) {
    const std::optional<in_addr> four = Ipv4Of(one);
    const std::optional<in_addr> otherFour = Ipv4Of(other);
    if (four || otherFour) {
        return four && otherFour && four->s_addr == otherFour->s_addr;
    }
    if (one.family != AF_INET6 || other.family != AF_INET6) {
        return false;
    }
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&one.address);
    const auto* otherSix = reinterpret_cast<const sockaddr_in6*>(&other.address);
    return IN6_ARE_ADDR_EQUAL(&six->sin6_addr, &otherSix->sin6_addr) &&
           six->sin6_scope_id == otherSix->sin6_scope_id;  // a link-local one's link
}

std::string Unbracketed(const std::string& host) {
    // Only a pair of outer brackets is taken off: "[::1]" gives "::1", while "[" or "::1]" stay as
    // they are.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string HostAndPort(const std::string& host, int port) {
    const std::string bare = Unbracketed(host);
    // Unbracketing first keeps an address from being bracketed twice: both "::1" and "[::1]" with
    // 995 give "[::1]:995"; "host" with 110 gives "host:110".
    const std::string shown = bare.find(':') != std::string::npos ? "[" + bare + "]" : bare;
    return shown + ":" + std::to_string(port);
}

bool ValidPort(long long port) {
    return port >= 1 && port <= 65535;
}

std::string WithoutZone(const std::string& host) {
    // Only a valid IPv6 literal is cut, so "fe80::1%" (an empty zone) and a name containing "%"
    // come back unchanged.
    return IsIpv6Literal(host) ? host.substr(0, host.find('%')) : host;
}

// reason must not be null: each failure writes through it, and it is left untouched on success.
std::optional<ServerAddress> ParseServer(const std::string& value, std::string* reason) {
    const char* kBadPort = "the port is not a number from 1 to 65535";
    ServerAddress server;
    std::string port;
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string::npos) {
            *reason = "no closing bracket";
            return std::nullopt;
        }
        // For "[::1]:995" close is 4, the host "::1" and the port text "995"; "[::1]:" leaves an
        // empty port text, which ParsePort refuses.
        server.host = value.substr(1, close - 1);
        if (!IsIpv6Literal(server.host)) {
            *reason = "not an IPv6 address in the brackets";
            return std::nullopt;
        }
        if (close + 1 == value.size()) {
            return server;
        }
        if (value[close + 1] != ':') {
            *reason = "more after the closing bracket";
            return std::nullopt;
        }
        port = value.substr(close + 2);
    } else if (std::count(value.begin(), value.end(), ':') >= 2) {
        // An IPv6 literal: its last group cannot be told from a port.
        if (!IsIpv6Literal(value)) {
            *reason = "not an IPv6 address (one with a port goes in brackets: [address]:port)";
            return std::nullopt;
        }
        server.host = value;
        return server;
    } else {
        // At most one colon is left here; "host:" gives an empty port text and so the bad-port
        // reason, while "host" alone has no port.
        const std::size_t colon = value.find(':');
        server.host = value.substr(0, colon);
        if (!IsHostName(server.host)) {
            *reason = "not a host name or address";
            return std::nullopt;
        }
        if (colon == std::string::npos) {
            return server;
        }
        port = value.substr(colon + 1);
    }
    server.port = ParsePort(port);
    if (!server.port) {
        *reason = kBadPort;
        return std::nullopt;
    }
    return server;
}

void SetResolverForTesting(TestResolver resolver) {
    testResolver = resolver;
}

std::vector<Endpoint> ResolveEndpoints(const std::string& host, int port) {
    const std::string bare = Unbracketed(host);
    // A literal skips both resolvers and yields exactly one endpoint.
    if (std::optional<Endpoint> literal = Literal(bare, port)) {
        return {*literal};
    }
    std::vector<Endpoint> endpoints;
    if (TestResolver resolver = testResolver.load()) {
        // Test answers that are not literals are skipped; if none remain, the system resolver is
        // asked as usual.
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
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service is passed, so the port is written into each result below, in network byte order.
    const int result = getaddrinfo(bare.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        throw platform::WinsockErrorFromResolver(result, errno);
    }
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        Endpoint endpoint;
        // For the two families kept, ai_addrlen is the size of sockaddr_in or sockaddr_in6, both
        // of which fit in sockaddr_storage.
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
