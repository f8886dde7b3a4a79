#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A scripted TCP peer on 127.0.0.1: it accepts one connection and runs the
// script on it, on a thread of its own, then closes it.
class LoopbackPeer {
  public:
    using Script = std::function<void(int connection)>;

    explicit LoopbackPeer(Script script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return port_; }
    // Waits for the connection and the end of its script; false when none came.
    bool Accepted();
    // Stops waiting for a connection; whether one had come.
    bool StopListening();

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

// Sends all of text on a connection, as one write.
void SendAll(int connection, const std::string& text);

// A loopback port on which nothing listens.
int ClosedPort();
