/*
 * Relays each accepted loopback connection to a server on targetPort_ and, on the one connection
 * that wins fired_, injects the configured cut or stall. The constructor hands Relay to a
 * LoopbackPeer, which runs each connection on its own thread. The destructor sets stopping_ before
 * resetting the peer, so every relay sees the flag within one 200 ms poll and the peer can join
 * it. A relay arms its fault either at once or when the client sends a line beginning with
 * afterClientLine. It then counts the bytes relayed in the chosen direction until bytes is
 * reached, and fires.
 */
#include "tests/support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The peer keeps accepting for as many connections as a test makes, rather than its default of
// one.
constexpr int kManyConnections = 1000;

int ConnectUpstream(int port) {
    int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(upstream);
        return -1;
    }
    return upstream;
}

}  // namespace

FaultProxy::FaultProxy(int targetPort, Fault fault)
    : targetPort_(targetPort), fault_(std::move(fault)) {
    LoopbackPeer::Options options;
    options.connections = kManyConnections;
    // Relay runs on the peer's handler threads, so this object must outlive every relay; the
    // destructor's order ensures that.
    peer_ = std::make_unique<LoopbackPeer>([this](int client) { Relay(client); }, options);
}

FaultProxy::~FaultProxy() {
    // Set before the peer is destroyed, because the peer joins the handler threads and a relay
    // leaves its loop only on this flag or on a closed side.
    stopping_ = true;
    peer_.reset();
}

void FaultProxy::Relay(int client) {
    // This returns before fired_ is consumed, so a failed upstream connect leaves the fault for
    // the next connection.
    int server = ConnectUpstream(targetPort_);
    if (server < 0) {
        return;
    }
    // Only the first connection carries the fault.
    bool faulty = fault_.action != Action::kNone && !fired_.exchange(true);
    // An empty afterClientLine arms the fault as soon as the connection is made; otherwise arming
    // waits for the matching client line.
    bool armed = faulty && fault_.afterClientLine.empty();
    bool stalled = false;
    std::size_t counted = 0;
    std::string clientLine;
    char block[16384];
    // A cut ends the relay: the server socket is closed here and the client socket by the peer. A
    // stall sets stalled, after which the loop only drains client data.
    auto fire = [&]() -> bool {  // true: the relay ends here
        if (fault_.action == Action::kCut) {
            return true;
        }
        stalled = true;
        return false;
    };
    // Armed, counting server data and with bytes 0: the fault fires before anything is relayed. A
    // stall falls through into the loop already stalled.
    if (armed && !fault_.onClientData && fault_.bytes == 0 && fire()) {
        close(server);
        return;
    }
    while (!stopping_) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // The 200 ms timeout lets the loop recheck stopping_ while both sides are quiet.
        if (poll(both, 2, 200) <= 0) {
            continue;
        }
        if (stalled) {
            // Nothing more goes through; wait for the client to give up.
            if ((both[0].revents & POLLIN) != 0 && recv(client, block, sizeof block, 0) <= 0) {
                break;
            }
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR are included so a closed side is read and shows up as a count of
            // 0 or less.
            if ((both[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            int from = side == 0 ? client : server;
            int to = side == 0 ? server : client;
            ssize_t count = recv(from, block, sizeof block, 0);
            if (count <= 0) {
                close(server);
                return;  // one side closed: the relay ends (the client's socket is closed by the
                         // peer)
            }
            std::size_t length = static_cast<std::size_t>(count);
            bool fromClient = side == 0;
            // Until arming, client bytes accumulate in clientLine, because the arming text may
            // arrive split across reads.
            if (faulty && !armed && fromClient) {
                clientLine.append(block, length);
                std::size_t at = clientLine.find(fault_.afterClientLine);
                // The match counts only at the buffer's start or right after a CR LF, so the text
                // must begin a line.
                bool lineStart = at != std::string::npos &&
                                 (at == 0 || clientLine.compare(at - 2, 2, "\r\n") == 0);
                if (lineStart) {
                    armed = true;
                    // Example: clientLine "RETR 1\r\nQUIT\r\n" with afterClientLine "RETR" gives
                    // end 6 and after 14 - 8 = 6, so only the first length - 6 bytes of the block
                    // go out here. Without a CR LF yet, after is 0.
                    std::size_t end = clientLine.find("\r\n", at);
                    // Client bytes after the arming line count towards a client-data fault.
                    std::size_t after =
                        end == std::string::npos ? 0 : clientLine.size() - (end + 2);
                    send(to, block, length - std::min(after, length), MSG_NOSIGNAL);
                    // Counting restarts at arming; bytes relayed before it never count.
                    counted = 0;
                    if (!fault_.onClientData && fault_.bytes == 0) {
                        if (fire()) {
                            close(server);
                            return;
                        }
                        continue;
                    }
                    // The trailing client bytes are the first counted ones; at most bytes of them
                    // are forwarded and the rest of the block is dropped.
                    if (fault_.onClientData && after > 0) {
                        std::size_t allowed = std::min(after, fault_.bytes);
                        send(to, block + length - after, allowed, MSG_NOSIGNAL);
                        counted = allowed;
                        if (counted >= fault_.bytes && fire()) {
                            close(server);
                            return;
                        }
                    } else if (after > 0) {
                        send(to, block + length - after, after, MSG_NOSIGNAL);
                    }
                    continue;
                }
                // Bounds the search buffer by keeping only the last 1024 bytes, so a match split
                // across reads can still be found.
                if (clientLine.size() > 4096) {
                    clientLine.erase(0, clientLine.size() - 1024);
                }
            }
            // Only the armed direction counts: client data with onClientData, server data
            // otherwise.
            bool counts = faulty && armed && fromClient == fault_.onClientData;
            if (counts) {
                // Forwards only up to the limit. With bytes 100, counted 60 and a 50-byte read, 40
                // bytes pass and 10 are dropped.
                std::size_t allowed = std::min(length, fault_.bytes - counted);
                send(to, block, allowed, MSG_NOSIGNAL);
                counted += allowed;
                if (counted >= fault_.bytes) {
                    if (fire()) {
                        close(server);
                        return;
                    }
                    // After a stall this leaves the side loop, so the next poll round takes the
                    // stalled path.
                    break;
                }
                continue;
            }
            send(to, block, length, MSG_NOSIGNAL);
        }
    }
    close(server);
}
