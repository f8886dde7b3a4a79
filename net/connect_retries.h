#pragma once

#include <chrono>
#include <functional>
#include <string>

class WinSocket;

// The connection policy of the mail dialogues: up to three attempts, each
// with fresh time-outs; after a failed one the socket is reset and the
// caller's pause is waited, after the last attempt too. report(error, last)
// says each failure in the dialogue's own words. True once connected.
bool ConnectWithRetries(WinSocket& socket, const std::string& host, int port,
                        unsigned receiveTimeoutMs, unsigned sendTimeoutMs,
                        std::chrono::milliseconds pause,
                        const std::function<void(int error, bool last)>& report);
