/*
 * Runs an SMTP AUTH exchange driven by a LoginMechanism. The command is sent, and then each step
 * the mechanism returns is sent when it is an answer, followed by reading the server's reply. A
 * 334 reply hands its challenge to Respond for the next step; any other code ends the loop.
 * LongestChallenge decides whether replies are read as whole multi-line replies or as single long
 * lines.
 */
#include "collector/smtp/smtp_login.h"

#include <algorithm>
#include <cctype>

#include "collector/login/login_mechanism.h"
#include "collector/smtp/smtp_reply.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "platform/winsock_errors.h"

namespace {

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

// One reply into reply, and the challenge it carries after its code; the
// reply's code. A mechanism of long tokens takes each line alone, its code
// the first three characters and its token after all the digits.
int ReadChallenge(WinSocket& connection, EventLog& log, std::size_t longest, std::string& reply,
                  std::string& challenge) {
    int code = 0;
    std::size_t start = 3;
    // With no long tokens the normal reply reader is used, and the challenge starts after the
    // three-character code.
    if (longest == 0) {
        code = ReadWholeSmtpReply(connection, log, reply);
    } else {
        if (!connection.ReadWholeLine(reply, longest, kMaxDiscardedPerLine)) {
            // A line that cannot be read whole is thrown as a socket error, so the caller handles
            // it like any other broken connection.
            throw static_cast<int>(platform::kWsaConnectionAborted);
        }
        LogFormat(log, kLogSmtpExchange, "< %s", reply.c_str());
        code = ReplyCode(reply.substr(0, 3));
        start = 0;
        // The token starts after every leading digit: "334 abc" gives start 3, and the blanks
        // skipped then leave "abc".
        while (start < reply.size() && std::isdigit(static_cast<unsigned char>(reply[start]))) {
            ++start;
        }
    }
    challenge = reply.substr(std::min(SkipBlanks(reply, start), reply.size()));
    return code;
}

}  // namespace

bool SmtpLogIn(WinSocket& connection, EventLog& log, LoginMechanism& mechanism,
               std::string& reply) {
    const std::string command = "AUTH " + std::string(mechanism.Name());
    LogFormat(log, kLogSmtpExchange, "> %s", command.c_str());
    connection.SendText(command + "\r\n");
    LoginStep step = mechanism.Begin();
    for (;;) {
        if (!GoesOn(step, log)) {
            return false;
        }
        if (step.kind == LoginStep::Kind::kAnswer) {
            connection.SendText(step.line + "\r\n");
            LogFormat(log, kLogSmtpExchange, "%s", step.shown.c_str());
        }
        std::string challenge;
        const int code =
            ReadChallenge(connection, log, mechanism.LongestChallenge(), reply, challenge);
        // Any code but 334 ends the exchange. A 235 counts only when the mechanism reports itself
        // finished, so a server that accepts before the mechanism has said all it has is treated
        // as a refusal.
        if (code != 334) {
            return code == 235 && mechanism.Finished();
        }
        step = mechanism.Respond(challenge);
    }
}
