/*
 * Runs scripted TCP servers for tests. The constructor either binds a listener now or reserves a
 * port for a later bind, then starts an acceptor thread. The acceptor accepts up to the requested
 * count of connections and starts a handler thread for each, which runs the script and closes the
 * socket. Finish joins the acceptor and then every handler under mutex_, so Accepted and
 * StopListening return only after all scripts have ended. The destructor calls StopListening
 * before closing the listener. The free functions are blocking helpers for scripts, and ClosedPort
 * hands out ports that are bound but never listened on.
 */
#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Each accept waits at most 20 s; if no connection comes in time, the acceptor stops.
constexpr int kAcceptWaitMs = 20000;

// On 127.0.0.1, on every IPv4 address, or on ::1 alone.
int Listen(int* port, bool everyAddress = false, bool ipv6 = false) {
    // With *port 0 the system picks a free port, which getsockname reads back into *port.
    // SO_REUSEADDR lets a port just released by FreePort be bound again.
    int listener = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&address);
        six->sin6_family = AF_INET6;
        six->sin6_addr = in6addr_loopback;
        six->sin6_port = htons(static_cast<std::uint16_t>(*port));
        length = sizeof(sockaddr_in6);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&address);
        four->sin_family = AF_INET;
        four->sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        four->sin_port = htons(static_cast<std::uint16_t>(*port));
        length = sizeof(sockaddr_in);
    }
    // Any failure here, including a failed socket(), throws instead of returning a bad descriptor.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return listener;
}

// A port free now, for a peer that starts listening on it later.
int FreePort() {
    int port = 0;
    // A throwaway listener reveals a free port number and is closed at once.
    close(Listen(&port));
    return port;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Script script, Options options) {
    // With no delay the listener is bound here, so Port() is valid and connections queue in the
    // backlog once the constructor returns.
    if (options.listenAfter.count() == 0) {
        port_ = options.port;
        listener_ = Listen(&port_, options.everyAddress, options.ipv6Loopback);
    } else {
        // With a delay the port is fixed now, so Port() is known before anything listens; Serve
        // binds it later.
        port_ = options.port != 0 ? options.port : FreePort();
        options.port = port_;
    }
    // listener_ is atomic because Serve may set it while StopListening reads it.
    acceptor_ = std::thread(&LoopbackPeer::Serve, this, std::move(script), options);
}

void LoopbackPeer::Serve(Script script, Options options) {
    // listener_ is still -1 only in the delayed case.
    if (listener_ < 0) {
        std::this_thread::sleep_for(options.listenAfter);
        int port = options.port;
        listener_ = Listen(&port, options.everyAddress, options.ipv6Loopback);
    }
    for (int i = 0; i < options.connections; ++i) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, kAcceptWaitMs) != 1 || (waiting.revents & POLLIN) == 0) {
            return;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        ++accepted_;
        int one = 1;
        // Disables Nagle's algorithm so short scripted writes go out at once.
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        // Each handler owns a copy of the script and the descriptor, and closes the connection
        // when the script returns.
        handlers_.emplace_back([script, connection] {
            script(connection);
            close(connection);
        });
    }
}

int LoopbackPeer::Finish() {
    // The acceptor is joined first, so no handler is added while the handlers are being joined.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& handler : handlers_) {
        handler.join();
    }
    // Cleared so a second Finish, such as the destructor's after Accepted, joins nothing twice.
    handlers_.clear();
    return accepted_;
}

int LoopbackPeer::Accepted() {
    return Finish();
}

int LoopbackPeer::StopListening() {
    int listener = listener_;
    // In the delayed case before the bind, nothing is shut down, and Finish waits out the delay
    // and the accept wait.
    if (listener >= 0) {
        shutdown(listener, SHUT_RDWR);  // wakes the acceptor
    }
    return Finish();
}

LoopbackPeer::~LoopbackPeer() {
    StopListening();
    if (listener_ >= 0) {
        // Closed only after every thread is joined, since Serve polls and accepts on it until
        // then.
        close(listener_);
    }
}

void SendAll(int connection, const std::string& text) {
    std::size_t sent = 0;
    // A partial send resumes from the offset reached. A result of 0 or an error stops silently,
    // and the caller is not told how much went.
    while (sent < text.size()) {
        ssize_t count = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

std::optional<std::string> ReceiveLine(int connection) {
    std::string line;
    char c;
    // One byte at a time, so nothing past the CR LF is taken from the socket and it stays there
    // for the next call.
    while (recv(connection, &c, 1, 0) == 1) {
        line.push_back(c);
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            line.resize(line.size() - 2);
            return line;
        }
    }
    // A partial line collected before the close is discarded.
    return std::nullopt;
}

std::string ReceiveAll(int connection) {
    std::string text;
    char block[4096];
    ssize_t count;
    // Stops on a close (0) or on an error, returning what arrived so far.
    while ((count = recv(connection, block, sizeof block, 0)) > 0) {
        text.append(block, static_cast<std::size_t>(count));
    }
    return text;
}

// Bound but never listening: a connection to the port is refused, and as
// the socket stays open for the life of the process, no peer of a test
// running beside this one can be given the port meanwhile.
int ClosedPort(bool ipv6) {
    // held keeps every bound socket open for the life of the process; the mutex serializes callers
    // from parallel threads.
    static std::mutex mutex;
    static std::vector<int> held;
    // Both address structures are prepared; only the chosen family's is bound, with port 0 so bind
    // picks a free port, and getsockname then fills it in.
    const int bound = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* address = ipv6 ? reinterpret_cast<sockaddr*>(&six) : reinterpret_cast<sockaddr*>(&four);
    socklen_t length = ipv6 ? sizeof six : sizeof four;
    if (bound < 0 || bind(bound, address, length) != 0 ||
        getsockname(bound, address, &length) != 0) {
        throw std::runtime_error("no loopback port to hold");
    }
    std::lock_guard<std::mutex> lock(mutex);
    held.push_back(bound);
    return ntohs(ipv6 ? six.sin6_port : four.sin_port);
}
