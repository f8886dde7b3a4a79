#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_peer.h"

// What a scripted server received, line by line, over all its connections.
class Transcript {
  public:
    void Add(const std::string& line);
    std::vector<std::string> Lines();

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The server side of a line dialogue: sends the first reply, then for each
// further reply reads one line from the client and answers it; after the last
// reply it records whatever lines still come until the client closes. Each
// reply gets CR LF appended (a multi-line reply holds its inner CR LFs).
LoopbackPeer::Script Replies(std::vector<std::string> replies, Transcript& transcript);
