/*
 * Reports whether any interface is up, point-to-point and has an IPv4 address; if getifaddrs
 * fails, that counts as no link, and the list is freed before returning.
 */
#include "setup/model/dial_up_link.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool DialUpLinkUp() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return false;
    }
    bool up = false;
    for (const ifaddrs* entry = all; entry != nullptr && !up; entry = entry->ifa_next) {
        up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_POINTOPOINT) != 0 &&
             entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET;
    }
    freeifaddrs(all);
    return up;
}
