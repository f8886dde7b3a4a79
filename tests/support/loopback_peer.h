#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A scripted TCP peer on 127.0.0.1. It accepts up to `connections`
// connections and runs the script on each, every one on a thread of its own,
// then closes it.
class LoopbackPeer {
  public:
    using Script = std::function<void(int connection)>;

    struct Options {
        int connections = 1;
        int port = 0;  // 0: any free port
        // Nothing listens until this much time has passed.
        std::chrono::milliseconds listenAfter{0};
        // Listen on every address of the machine, not only 127.0.0.1.
        bool everyAddress = false;
        // Listen on ::1 only.
        bool ipv6Loopback = false;
    };

    explicit LoopbackPeer(Script script) : LoopbackPeer(std::move(script), Options{}) {}
    LoopbackPeer(Script script, Options options);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return port_; }
    // Waits for every expected connection and the end of its script; how
    // many came.
    int Accepted();
    // Stops waiting for connections; how many had come.
    int StopListening();

  private:
    void Serve(Script script, Options options);
    int Finish();

    std::atomic<int> listener_{-1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> handlers_;
};

// Sends all of text on a connection.
void SendAll(int connection, const std::string& text);

// Reads one line up to CR LF (without it); nothing when the other side
// closes before a whole line came.
std::optional<std::string> ReceiveLine(int connection);

// Everything until the other side closes.
std::string ReceiveAll(int connection);

// A loopback port (on 127.0.0.1, or on ::1) on which nothing listens, and
// nothing will while the process lives.
int ClosedPort(bool ipv6 = false);
