/*
 * Opens a listening TCP socket on the wildcard address of one family with port 0, so the system
 * picks the port, and getsockname then reads it back. AcceptFrom waits against one deadline,
 * accepting each incoming connection and keeping only one whose address SameHost matches to the
 * peer.
 */
#include "net/tcp_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/wait_readable.h"
#include "net/win_socket.h"
#include "platform/winsock_errors.h"

namespace {

constexpr int kBacklog = 5;

// The port of a bound socket of either family.
int PortOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                     : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace

TcpListener::TcpListener(int family) {
    socket_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        throw platform::WinsockErrorFromErrno(errno);
    }
    sockaddr_storage any{};
    // Starts at the IPv4 size; for IPv6 both the bind length and the getsockname buffer length
    // become that of sockaddr_in6.
    socklen_t length = sizeof(sockaddr_in);
    if (family == AF_INET6) {
        int dualStack = 0;
        // With IPV6_V6ONLY off, IPv4 callers appear as IPv4-mapped addresses, which SameHost still
        // matches to an IPv4 peer.
        setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &dualStack, sizeof dualStack);
        reinterpret_cast<sockaddr_in6&>(any).sin6_addr = in6addr_any;
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in&>(any).sin_addr.s_addr = htonl(INADDR_ANY);
    }
    any.ss_family = static_cast<sa_family_t>(family);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&any), length) != 0 ||
        listen(socket_, kBacklog) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        // The error is taken before close, which may itself change errno.
        const int error = platform::WinsockErrorFromErrno(errno);
        close(socket_);
        throw error;
    }
    port_ = PortOf(any);
}

TcpListener::~TcpListener() {
    close(socket_);
}

std::unique_ptr<WinSocket> TcpListener::AcceptFrom(const Endpoint& peer,
                                                   std::chrono::milliseconds limit,
                                                   const std::atomic<bool>& stop) {
    using std::chrono::milliseconds;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The deadline is fixed once, so closed strangers do not extend the wait; rounding up
        // turns 0.4 ms left into 1 ms instead of ending early.
        const auto left = std::chrono::ceil<milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(socket_, left, &stop)) {
            return nullptr;
        }
        Endpoint from;
        // In-out length: the whole storage size goes in, and the peer's real address size comes
        // out.
        from.length = sizeof from.address;
        const int connection = accept4(socket_, reinterpret_cast<sockaddr*>(&from.address),
                                       &from.length, SOCK_CLOEXEC);
        if (connection < 0) {
            // An interrupted call, or a connection dropped before it was accepted, is not a
            // failure; the loop waits again.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return nullptr;
        }
        from.family = from.address.ss_family;
        if (SameHost(from, peer)) {
            return std::make_unique<WinSocket>(connection);
        }
        close(connection);
    }
}
