/*
 * Line-level POP3 input and output over a socket: commands go out with CRLF while the log gets the
 * separate logged text, replies are read and logged a line at a time, and a socket error becomes a
 * logged -1 or a lost flag. ReadPopStatus reads one status line, drops any overlong remainder, and
 * is true only for +OK.
 */
#include "collector/pop_connection.h"

#include "collector/win_socket.h"
#include "common/event_log.h"
#include "platform/winsock_errors.h"

namespace {

constexpr std::size_t kStatusLineSize = 254;
// The rest of an overlong status line is read and dropped, up to this much;
// a server that sends more is not speaking POP3 and counts as lost.
constexpr std::size_t kMaxDiscarded = 64 * 1024;

}  // namespace

PopConnection::PopConnection(WinSocket& socket, const std::string& server, EventLog& log)
    : socket_(socket), server_(server), log_(log) {}

void PopConnection::SendCommand(const std::string& command, const std::string& logged) {
    LogFormat(log_, kLogPop3Exchange, "> %s", logged.c_str());
    socket_.SendText(command + "\r\n");
}

long PopConnection::ReadPopLine(char* buffer, std::size_t size, bool& complete) {
    try {
        std::size_t length = socket_.ReadLine(buffer, size, complete, "\r\n");
        LogFormat(log_, kLogPop3Exchange, "< %s", buffer);
        return static_cast<long>(length);
    } catch (int error) {
        LogFormat(log_, kLogError, "Socket error %d, %s", error, server_.c_str());
        return -1;
    }
}

bool PopConnection::ReadPopStatus(std::string& reply, bool& lost) {
    char buffer[kStatusLineSize + 2];
    bool complete = false;
    lost = false;
    long length = ReadPopLine(buffer, kStatusLineSize, complete);
    if (length < 0) {
        reply.clear();
        lost = true;
        return false;
    }
    reply.assign(buffer, static_cast<std::size_t>(length));
    // An overlong line keeps its first 254 bytes in reply; the rest is read in 254-byte chunks and
    // dropped, and since the limit is checked before each read, about 64 KiB more ends it as lost.
    for (std::size_t discarded = 0; !complete; discarded += kStatusLineSize) {
        char rest[kStatusLineSize];
        try {
            if (discarded > kMaxDiscarded) {
                throw static_cast<int>(platform::kWsaConnectionAborted);
            }
            socket_.ReadLine(rest, sizeof rest, complete, "\r\n");
        } catch (int error) {
            LogFormat(log_, kLogError, "Socket error %d, %s", error, server_.c_str());
            reply.clear();
            lost = true;
            return false;
        }
    }
    if (reply.compare(0, 3, "+OK") == 0) {
        return true;
    }
    // Any other line, such as -ERR, gives false with lost left false, so callers can tell a
    // refusal from a lost connection.
    LogFormat(log_, kLogError, "Pop response %s", reply.c_str());
    return false;
}
