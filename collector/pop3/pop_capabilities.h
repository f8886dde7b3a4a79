#pragma once

#include <optional>
#include <string>
#include <vector>

class EventLog;
class PopConnection;

// What a POP3 server announces in its CAPA listing (RFC 2449) that the
// collector can make use of.
struct PopCapabilities {
    bool pipelining = false;        // several commands may be in flight (PIPELINING)
    bool stls = false;              // STLS is offered (RFC 2595)
    std::vector<std::string> sasl;  // the mechanisms AUTH takes (SASL, RFC 5034)
};

// Asks once, before the log-in. A server that refuses CAPA (or any reply but
// "+OK") announces nothing: that costs the one round trip and no error line.
// Nothing when the connection was lost, or the listing ran on without end
// (logged, naming the server).
std::optional<PopCapabilities> AskCapabilities(PopConnection& pop, EventLog& log,
                                               const std::string& server);
