/*
 * Records received lines under a mutex and builds a reply-driven script for the loopback peer to
 * run on a connection.
 */
#include "tests/support/scripted_server.h"

void Transcript::Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> Transcript::Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

LoopbackPeer::Script Replies(std::vector<std::string> replies, Transcript& transcript) {
    // The replies are copied into the script, but the transcript is held by reference and must
    // outlive it. A client that closes early ends the script before the later replies are sent.
    return [replies, &transcript](int connection) {
        for (std::size_t i = 0; i < replies.size(); ++i) {
            if (i > 0) {
                std::optional<std::string> line = ReceiveLine(connection);
                if (!line) {
                    return;
                }
                transcript.Add(*line);
            }
            SendAll(connection, replies[i] + "\r\n");
        }
        while (std::optional<std::string> line = ReceiveLine(connection)) {
            transcript.Add(*line);
        }
    };
}
