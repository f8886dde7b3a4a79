// The Remote Access Service stand-in: an active dial-up connection is an up
// point-to-point interface with an IPv4 address, and its client address is
// the interface's local address. Only enumeration and the IP projection are
// implemented; the other entry points exist and answer "not implemented".
// Built with GANNET_RAS_LEAVE_OUT_RasDialA defined it lacks that entry point,
// for the tests of a library that is not whole.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "platform/ras_api.h"

namespace {

struct Link {
    unsigned index;
    char name[IF_NAMESIZE + 1];
    in_addr local;
    in_addr peer;
};

std::vector<Link> DialUpLinks() {
    std::vector<Link> links;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return links;
    }
    for (ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        bool dialUp = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        if (!dialUp || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        Link link{};
        link.index = if_nametoindex(entry->ifa_name);
        std::strncpy(link.name, entry->ifa_name, IF_NAMESIZE);
        link.local = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (entry->ifa_dstaddr != nullptr && entry->ifa_dstaddr->sa_family == AF_INET) {
            link.peer = reinterpret_cast<sockaddr_in*>(entry->ifa_dstaddr)->sin_addr;
        }
        links.push_back(link);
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
        if (link.index == connection) {
            auto* ip = static_cast<RasPppIp*>(buffer);
            std::memset(ip, 0, sizeof *ip);
            ip->size = sizeof *ip;
            CopyAddress(ip->ipAddress, link.local);
            CopyAddress(ip->serverIpAddress, link.peer);
            return 0;
        }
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
