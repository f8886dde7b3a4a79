#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "tests/support/loopback_peer.h"

// A TCP proxy between the collector and a real server that breaks one
// connection at a chosen step: it cuts the connection (closes both sides) or
// stalls it (relays nothing more, keeps it open). The fault fires once; later
// connections pass through untouched.
class FaultProxy {
  public:
    enum class Action { kNone, kCut, kStall };

    struct Fault {
        Action action = Action::kNone;
        // The fault is armed by the first client line that begins with this
        // text (empty: as soon as a connection is made) ...
        std::string afterClientLine;
        // ... and fires once this many bytes of the server's answer have
        // been relayed, or, with onClientData, this many further bytes of
        // the client's.
        std::size_t bytes = 0;
        bool onClientData = false;
    };

    FaultProxy(int targetPort, Fault fault);
    ~FaultProxy();

    int Port() const { return peer_->Port(); }
    bool Fired() const { return fired_; }

  private:
    void Relay(int client);

    int targetPort_;
    Fault fault_;
    std::atomic<bool> fired_{false};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<LoopbackPeer> peer_;
};
