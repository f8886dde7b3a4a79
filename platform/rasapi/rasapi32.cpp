// The Remote Access Service stand-in: an active dial-up connection is an up
// point-to-point interface, and its client address is the interface's local
// IPv4 address (the first, when it has several). A link without an IPv4
// address has not negotiated IP: its projection is refused ("protocol not
// configured"). A link whose IPv4 address has no other end (the peer is the
// local address itself) answers the projection with its error field set ("no
// address assigned"). Only enumeration and the IP projection are implemented;
// the other entry points exist and answer "not implemented".
// Built with GANNET_RAS_LEAVE_OUT_RasDialA defined it lacks that entry point,
// for the tests of a library that is not whole.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ras_api.h"

namespace {

// Windows error numbers the real service gives for these states.
constexpr std::uint32_t kRasProtocolNotConfigured = 731;
constexpr std::uint32_t kRasNoAddressAssigned = 738;

struct Link {
    unsigned index;
    char name[IF_NAMESIZE + 1];
    bool hasIpv4;
    in_addr local;
    in_addr peer;
};

bool IsIpv4(const sockaddr* address) {
    return address != nullptr && address->sa_family == AF_INET;
}

in_addr Ipv4Of(const sockaddr* address) {
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
}

// Fills in the link's first IPv4 address; later ones change nothing.
void TakeAddress(Link& link, const ifaddrs& entry) {
    if (link.hasIpv4 || !IsIpv4(entry.ifa_addr)) {
        return;
    }
    link.hasIpv4 = true;
    link.local = Ipv4Of(entry.ifa_addr);
    link.peer = IsIpv4(entry.ifa_dstaddr) ? Ipv4Of(entry.ifa_dstaddr) : link.local;
}

// One link per up point-to-point interface, however many addresses it has.
std::vector<Link> DialUpLinks() {
    std::vector<Link> links;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return links;
    }
    for (ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        bool dialUp = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        if (!dialUp) {
            continue;
        }
        auto known = std::find_if(links.begin(), links.end(), [entry](const Link& link) {
            return std::strcmp(link.name, entry->ifa_name) == 0;
        });
        if (known == links.end()) {
            Link link{};
            link.index = if_nametoindex(entry->ifa_name);
            std::strncpy(link.name, entry->ifa_name, IF_NAMESIZE);
            known = links.insert(links.end(), link);
        }
        TakeAddress(*known, *entry);
    }
    freeifaddrs(all);
    return links;
}

void CopyAddress(char* target, in_addr address) {
    inet_ntop(AF_INET, &address, target, 16);
}

}  // namespace

#define GANNET_RAS_ENTRY(name) extern "C" __attribute__((visibility("default"))) std::uint32_t name

GANNET_RAS_ENTRY(RasEnumConnectionsA)
(RasConnection* connections, std::uint32_t* bufferSize, std::uint32_t* count) {
    std::vector<Link> links = DialUpLinks();
    *count = static_cast<std::uint32_t>(links.size());
    std::uint32_t needed = static_cast<std::uint32_t>(links.size() * sizeof(RasConnection));
    if (needed > *bufferSize) {
        *bufferSize = needed;
        return kRasBufferTooSmall;
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        RasConnection& connection = connections[i];
        std::memset(&connection, 0, sizeof connection);
        connection.size = sizeof connection;
        connection.handle = links[i].index;
        std::strncpy(connection.entryName, links[i].name, sizeof connection.entryName - 1);
        std::strncpy(connection.deviceType, "ppp", sizeof connection.deviceType - 1);
        std::strncpy(connection.deviceName, links[i].name, sizeof connection.deviceName - 1);
    }
    return 0;
}

GANNET_RAS_ENTRY(RasGetProjectionInfoA)
(std::uint32_t connection, std::uint32_t projection, void* buffer, std::uint32_t* bufferSize) {
    if (projection != kRasProjectionPppIp || *bufferSize < sizeof(RasPppIp)) {
        return kRasInvalidParameter;
    }
    for (const Link& link : DialUpLinks()) {
        if (link.index != connection) {
            continue;
        }
        if (!link.hasIpv4) {
            return kRasProtocolNotConfigured;
        }
        auto* ip = static_cast<RasPppIp*>(buffer);
        std::memset(ip, 0, sizeof *ip);
        ip->size = sizeof *ip;
        CopyAddress(ip->ipAddress, link.local);
        CopyAddress(ip->serverIpAddress, link.peer);
        if (link.peer.s_addr == link.local.s_addr) {
            ip->error = kRasNoAddressAssigned;
        }
        return 0;
    }
    return kRasInvalidHandle;
}

#define GANNET_RAS_UNUSED(name)    \
    GANNET_RAS_ENTRY(name)() {     \
        return kRasNotImplemented; \
    }

#ifndef GANNET_RAS_LEAVE_OUT_RasDialA
GANNET_RAS_UNUSED(RasDialA)
#endif
GANNET_RAS_UNUSED(RasHangUpA)
GANNET_RAS_UNUSED(RasGetConnectStatusA)
GANNET_RAS_UNUSED(RasGetErrorStringA)
GANNET_RAS_UNUSED(RasEnumEntriesA)
