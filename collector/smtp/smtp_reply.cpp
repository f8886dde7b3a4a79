#include "collector/smtp/smtp_reply.h"

#include <cctype>

#include "common/event_log.h"
#include "net/win_socket.h"

namespace {

// One reply line keeps at most 253 characters.
constexpr std::size_t kLongestReplyLine = 253;
// Beyond this many lines the reply counts as refused.
constexpr int kMaxReplyLines = 1000;

bool ReadReplyLine(WinSocket& connection, EventLog& log, std::string& line) {
    // The rest of an overlong line is dropped, so that it cannot pass for
    // the next line of the reply.
    if (!connection.ReadWholeLine(line, kLongestReplyLine, kMaxDiscardedPerLine)) {
        return false;
    }
    LogFormat(log, kLogSmtpExchange, "< %s", line.c_str());
    return true;
}

}  // namespace

int ReadWholeSmtpReply(WinSocket& connection, EventLog& log, std::string& reply) {
    reply.clear();
    std::string line;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        if (!ReadReplyLine(connection, log, line)) {
            break;
        }
        if (!reply.empty()) {
            reply += "\r\n";
        }
        reply += line;
        if (line.size() < 4 || line[3] != '-') {
            return ReplyCode(reply);
        }
    }
    return 0;
}

int ReplyCode(const std::string& reply) {
    int code = 0;
    for (std::size_t i = 0;
         i < reply.size() && i < 9 && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
        code = code * 10 + (reply[i] - '0');
    }
    return code;
}
