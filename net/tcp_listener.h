#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "net/endpoints.h"

class WinSocket;

// A TCP port the system chose, listening on every address of one family
// (an IPv6 one takes IPv4 connections too), with a backlog of 5: where a
// peer connects back to this machine.
class TcpListener {
  public:
    // AF_INET or AF_INET6. Throws the Windows Sockets number of a failure.
    explicit TcpListener(int family);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int Port() const { return port_; }

    // The next connection from peer's address (any port) within limit, as a
    // line stream without time-outs. A connection from anywhere else is
    // closed at once and the wait goes on, so that nobody else on the
    // network can take the peer's place. Nothing when none came in time, the
    // wait was stopped (see WaitReadable) or accepting failed.
    std::unique_ptr<WinSocket> AcceptFrom(const Endpoint& peer, std::chrono::milliseconds limit,
                                          const std::atomic<bool>& stop);

  private:
    int socket_ = -1;
    int port_ = 0;
};
