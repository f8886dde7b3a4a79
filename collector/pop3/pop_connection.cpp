/*
 * Wraps a WinSocket with POP3 logging: each command is logged before it leaves, and each line read
 * is logged after it arrives. Reads catch the socket's int exceptions and turn them, and lines
 * that overrun the limit, into -1 through ReportLost. ReportLost also sets lost_, so Lost() can
 * tell a broken connection from a refusal. Sends let the exception pass to the caller.
 * ReadPopStatus builds on ReadWholePopLine to sort a reply into done, refused or lost.
 */
#include "collector/pop3/pop_connection.h"

#include <optional>

#include "common/event_log.h"
#include "net/win_socket.h"
#include "platform/winsock_errors.h"

PopConnection::PopConnection(WinSocket& socket, const std::string& server, EventLog& log)
    : socket_(socket), server_(server), log_(log) {}

// The logged text may differ from the command that is actually sent.
void PopConnection::SendCommand(const std::string& command, const std::string& logged) {
    LogFormat(log_, kLogPop3Exchange, "> %s", logged.c_str());
    socket_.SendText(command + "\r\n");
}

void PopConnection::QueueCommand(const std::string& command) {
    LogFormat(log_, kLogPop3Exchange, "> %s", command.c_str());
    // Write only queues the text; the command leaves with Flush or the next read.
    socket_.Write(command + "\r\n");
}

void PopConnection::Flush() {
    socket_.Flush();
}

long PopConnection::ReadPopLine(char* buffer, std::size_t size, bool& complete) {
    try {
        std::size_t length = socket_.ReadLine(buffer, size, complete);
        LogFormat(log_, kLogPop3Exchange, "< %s", buffer);
        return static_cast<long>(length);
    } catch (int error) {
        return ReportLost(error);
    }
}

long PopConnection::ReadWholePopLine(std::string& line, std::size_t keep, std::size_t limit) {
    try {
        std::optional<std::size_t> length = socket_.ReadWholeLine(line, keep, limit);
        // No length means the line ran past limit, which is counted as a lost connection.
        if (!length) {
            // Not POP3 any more: nothing after it can be trusted.
            return ReportLost(platform::kWsaConnectionAborted);
        }
        LogFormat(log_, kLogPop3Exchange, "< %s", line.c_str());
        return static_cast<long>(*length);
    } catch (int error) {
        return ReportLost(error);
    }
}

long PopConnection::ReportLost(int error) {
    lost_ = true;
    LogFormat(log_, kLogError, "Socket error %d, %s", error, server_.c_str());
    return -1;
}

Outcome PopConnection::ReadPopStatus(std::string& reply) {
    if (ReadWholePopLine(reply, kLongestStatus, kLineLimit) < 0) {
        reply.clear();
        return Outcome::kLost;
    }
    // This is a case-sensitive test on the first three characters. For example, "+ok" or a short
    // "+O" counts as refused.
    if (reply.compare(0, 3, "+OK") == 0) {
        return Outcome::kDone;
    }
    LogFormat(log_, kLogError, "Pop response %s", reply.c_str());
    return Outcome::kRefused;
}
