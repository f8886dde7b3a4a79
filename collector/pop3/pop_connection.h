#pragma once

#include <string>

#include "common/outcome.h"

class EventLog;
class WinSocket;

// The POP3 side of a session: commands logged and sent, replies and lines
// read and logged. Reads never throw; sends do (the socket's error number).
class PopConnection {
  public:
    // server names the POP3 server in error lines.
    PopConnection(WinSocket& socket, const std::string& server, EventLog& log);

    // What a line may run to before the server counts as not speaking POP3
    // (the rest of an overlong line is read and dropped up to there).
    static constexpr std::size_t kLineLimit = 64 * 1024;
    // A status line keeps at most this many characters.
    static constexpr std::size_t kLongestStatus = 253;

    // Logs "> logged" and sends command followed by CR LF.
    void SendCommand(const std::string& command, const std::string& logged);
    void SendCommand(const std::string& command) { SendCommand(command, command); }
    // Logs "> command" and queues it; it leaves with the next Flush or read,
    // together with the others queued.
    void QueueCommand(const std::string& command);
    void Flush();
    // Whether a read has found the connection lost (and said so).
    bool Lost() const { return lost_; }

    // One status line into reply (at most 253 characters): kDone for "+OK";
    // kRefused for any other line, logged as an error; kLost (reply empty)
    // when the connection broke.
    Outcome ReadPopStatus(std::string& reply);

    // One line of at most size - 1 characters, logged; -1 (logged) when the
    // connection failed.
    long ReadPopLine(char* buffer, std::size_t size, bool& complete);

    // One whole line, its first `keep` characters into line (logged), the
    // rest dropped; its full length, or -1 (logged) when the connection
    // failed or the line ran past `limit` characters.
    long ReadWholePopLine(std::string& line, std::size_t keep, std::size_t limit);

    WinSocket& Socket() { return socket_; }

  private:
    // Logs the socket error; -1.
    long ReportLost(int error);

    WinSocket& socket_;
    const std::string& server_;
    EventLog& log_;
    bool lost_ = false;
};
