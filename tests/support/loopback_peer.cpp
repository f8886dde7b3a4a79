#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace {

int ListenOnLoopback(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    *port = ntohs(address.sin_port);
    return listener;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Script script) {
    listener_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) {
            return;  // nobody came
        }
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        accepted_ = true;
        int one = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        script(connection);
        close(connection);
    });
}

LoopbackPeer::~LoopbackPeer() {
    shutdown(listener_, SHUT_RDWR);  // wakes a peer nobody connects to
    if (thread_.joinable()) {
        thread_.join();
    }
    close(listener_);
}

bool LoopbackPeer::Accepted() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return accepted_;
}

bool LoopbackPeer::StopListening() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
    return accepted_;
}

void SendAll(int connection, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t count = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

int ClosedPort() {
    int port = 0;
    close(ListenOnLoopback(&port));
    return port;
}
