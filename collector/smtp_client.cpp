/*
 * Drives the SMTP side of a session over a shared WinSocket. ConnectSmtp connects with retries,
 * reads the greeting, and sends EHLO, falling back to HELO. When the EHLO reply offers AUTH and
 * the settings ask for it, one of MSN, LOGIN or PLAIN is chosen from that reply. Every command
 * reads its answer through ReadSmtpReply, which joins continuation lines and bounds how much a
 * server can send. ehloReply_ is kept from the greeting for the mechanism choice, and lastRefusal_
 * records the last RCPT result for LastRefusalWasTemporary.
 */
#include "collector/smtp_client.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "collector/connect_retries.h"
#include "collector/msn_security.h"
#include "collector/ras_dial.h"
#include "collector/routing_rules.h"
#include "collector/win_socket.h"
#include "common/base64.h"
#include "common/event_log.h"

namespace {

// One reply line is read into 254 bytes: at most 253 characters.
constexpr std::size_t kReplyLineBuffer = 254;
// A server that never ends a line or a reply must not hold the session for
// ever nor fill its memory: beyond these the reply counts as refused.
constexpr std::size_t kMaxDiscardedPerLine = 64 * 1024;
constexpr int kMaxReplyLines = 1000;
// Logged in place of commands that carry a password, so the secret never reaches the log.
constexpr const char* kQuiet = "<keep it quiet>";

bool ContainsIgnoringCase(const std::string& text, const char* needle) {
    return strcasestr(text.c_str(), needle) != nullptr;
}

// At most nine digits are read, so the value stays below 1,000,000,000 and fits an int. "250-ok"
// gives 250, and "ok" gives 0.
int ReplyCode(const std::string& reply) {
    int code = 0;
    for (std::size_t i = 0;
         i < reply.size() && i < 9 && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
        code = code * 10 + (reply[i] - '0');
    }
    return code;
}

std::string LocalHostName() {
    // One byte more than gethostname is allowed to fill, and zeroed, so the name stays terminated
    // even when it is cut short.
    char name[129] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

SmtpClient::SmtpClient(WinSocket& connection, const GlobalSettings& settings, EventLog& log,
                       std::chrono::milliseconds retryPause)
    : connection_(connection), settings_(settings), log_(log), retryPause_(retryPause) {}

bool SmtpClient::ConnectSmtp() {
    std::string serverName = settings_.SmtpServer;
    // The dial-up address replaces the configured server only when the setting is on and an
    // address is actually found.
    if (settings_.SmtpUseDunAddress != 0) {
        if (std::optional<std::string> address = DialUpClientAddress()) {
            serverName = *address;
        }
    }
    LogFormat(log_, kLogInformation, "Connecting to smtp server %s:%d", serverName.c_str(),
              static_cast<int>(settings_.SmtpPort));
    if (!Connect(serverName)) {
        return false;
    }
    // Socket errors thrown as ints during the greeting and authentication are caught here, logged
    // as a warning, and end the session with false.
    try {
        return Greet();
    } catch (int error) {
        LogFormat(log_, kLogWarning, "Socket error %d communicating with smtp server %s", error,
                  serverName.c_str());
        return false;
    }
}

bool SmtpClient::Connect(const std::string& serverName) {
    // Retrying is left to ConnectWithRetries. The callback logs every failed attempt, with the
    // last one logged as an error.
    return ConnectWithRetries(
        connection_, serverName, static_cast<int>(settings_.SmtpPort), settings_.SmtpRxTimeout,
        settings_.SmtpTxTimeout, retryPause_, [&](int error, bool last) {
            LogFormat(log_, last ? kLogError : kLogWarning, "Socket error %d connecting to %s, %s",
                      error, serverName.c_str(), last ? "aborting" : "retrying");
        });
}

bool SmtpClient::Greet() {
    std::string reply;
    if (ReadSmtpReply(reply) != 220) {
        return true;  // not a greeting we know; the session goes on as it is
    }
    std::string host = LocalHostName();
    // EHLO is sent only when it is not disabled. A reply other than 250 falls through to HELO
    // below.
    if (settings_.SmtpDisableEhlo == 0) {
        connection_.SendText("EHLO " + host + "\r\n");
        LogFormat(log_, kLogSmtpExchange, "> EHLO %s", host.c_str());
        if (ReadSmtpReply(ehloReply_) == 250) {
            // The whole multi-line reply is searched regardless of case, so a line such as
            // "250-AUTH LOGIN PLAIN" counts as an offer.
            bool offered = ContainsIgnoringCase(ehloReply_, "AUTH ") ||
                           ContainsIgnoringCase(ehloReply_, "AUTH=");
            if (offered && settings_.SmtpAuth != 0) {
                return SmtpAuthenticate(settings_.SmtpServer);
            }
            if (!offered && settings_.SmtpAuth != 0) {
                LogFormat(log_, kLogWarning, "%s does not support ESMTP authentication",
                          settings_.SmtpServer.c_str());
            }
            return true;
        }
    }
    // Reached when EHLO is disabled or refused; the greeting succeeds only on a 250.
    SendCommand("HELO harbor\r\n", "> HELO harbor");
    return ReadSmtpReply(reply) == 250;
}

// Mechanisms are tried in a fixed order, MSN, then LOGIN, then PLAIN, each found as a substring
// anywhere in the EHLO reply. When none matches, the result is true and the session goes on
// without authenticating.
bool SmtpClient::SmtpAuthenticate(const std::string& serverName) {
    if (ContainsIgnoringCase(ehloReply_, "MSN")) {
        return InitSecurityInterface() &&
               SmtpAuthMsn(connection_, settings_.SmtpAuthUser, settings_.SmtpAuthPass, serverName);
    }
    if (ContainsIgnoringCase(ehloReply_, "LOGIN")) {
        return AuthenticateLogin();
    }
    if (ContainsIgnoringCase(ehloReply_, "PLAIN")) {
        return AuthenticatePlain();
    }
    return true;
}

bool SmtpClient::AuthenticateLogin() {
    SendCommand("AUTH LOGIN\r\n", "> AUTH LOGIN");
    std::string challenge;
    if (!ReadChallenge(challenge)) {
        return false;
    }
    // The prompts arrive in Base64. They are decoded and compared with "Username:" and "Password:"
    // regardless of case, and anything else aborts the login.
    std::string decoded = Base64Decode(challenge);
    if (strcasecmp(decoded.c_str(), "Username:") != 0) {
        LogFormat(log_, kLogError, "Expected username request, got %s", decoded.c_str());
        return false;
    }
    // The user name is logged in its Base64 form, while the password below is masked with kQuiet.
    std::string user = Base64Encode(settings_.SmtpAuthUser);
    connection_.SendText(user + "\r\n");
    LogFormat(log_, kLogSmtpExchange, "%s", user.c_str());
    if (!ReadChallenge(challenge)) {
        return false;
    }
    decoded = Base64Decode(challenge);
    if (strcasecmp(decoded.c_str(), "Password:") != 0) {
        LogFormat(log_, kLogError, "Expected password request, got %s", decoded.c_str());
        return false;
    }
    // The password never reaches the log, not even in Base64.
    SendCommand(Base64Encode(settings_.SmtpAuthPass) + "\r\n", kQuiet);
    std::string reply;
    return ReadSmtpReply(reply) == 235;
}

// The challenge is compared and the user name and password are sent exactly as they stand, without
// any Base64 step.
bool SmtpClient::AuthenticatePlain() {
    SendCommand("AUTH PLAIN\r\n", "> AUTH PLAIN");
    std::string challenge;
    if (!ReadChallenge(challenge)) {
        return false;
    }
    if (strcasecmp(challenge.c_str(), "Username:") != 0) {
        LogFormat(log_, kLogError, "Expected username request");
        return false;
    }
    connection_.SendText(settings_.SmtpAuthUser + "\r\n");
    LogFormat(log_, kLogSmtpExchange, "%s", settings_.SmtpAuthUser.c_str());
    if (!ReadChallenge(challenge)) {
        return false;
    }
    if (strcasecmp(challenge.c_str(), "Password:") != 0) {
        LogFormat(log_, kLogError, "Expected password request");
        return false;
    }
    SendCommand(settings_.SmtpAuthPass + "\r\n", kQuiet);
    std::string reply;
    return ReadSmtpReply(reply) == 235;
}

// Any reply but 334 ends the login with false. For a 334, the text after the three-character code
// and its blanks is returned, so "334 abc" gives "abc" and a bare "334" gives an empty text.
bool SmtpClient::ReadChallenge(std::string& text) {
    std::string reply;
    if (ReadSmtpReply(reply) != 334) {
        return false;
    }
    std::size_t start = 3;
    while (start < reply.size() && std::isspace(static_cast<unsigned char>(reply[start]))) {
        ++start;
    }
    text = reply.substr(std::min(start, reply.size()));
    return true;
}

bool SmtpClient::ReadReplyLine(std::string& line) {
    char buffer[kReplyLineBuffer];
    bool complete = false;
    // At most 253 characters fit next to the terminator. complete reports whether the line end was
    // reached within the buffer.
    std::size_t length = connection_.ReadLine(buffer, sizeof buffer, complete, "\r\n");
    line.assign(buffer, length);
    // The rest of an overlong line is dropped, so that it cannot pass for
    // the next line of the reply.
    std::size_t discarded = 0;
    // The rest of an overlong line is drained in buffer-sized reads. The count is checked before
    // each read, so up to one more buffer beyond 64 KiB may be read before the reply is refused.
    while (!complete) {
        if (discarded > kMaxDiscardedPerLine) {
            return false;
        }
        discarded += connection_.ReadLine(buffer, sizeof buffer, complete, "\r\n");
    }
    LogFormat(log_, kLogSmtpExchange, "< %s", line.c_str());
    return true;
}

// A line whose fourth character is '-' continues the reply: "250-a" followed by "250 b" gives
// "250-a\r\n250 b" and code 250. A failed line read or 1000 continuation lines give 0.
int SmtpClient::ReadSmtpReply(std::string& reply) {
    reply.clear();
    std::string line;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        if (!ReadReplyLine(line)) {
            return 0;
        }
        if (!reply.empty()) {
            reply += "\r\n";
        }
        reply += line;
        // A line shorter than four characters also ends the reply.
        if (line.size() < 4 || line[3] != '-') {
            return ReplyCode(reply);
        }
    }
    return 0;
}

bool SmtpClient::ResetSmtp() {
    SendCommand("RSET\r\n", "> RSET");
    std::string reply;
    return ReadSmtpReply(reply) == 250;
}

bool SmtpClient::SendRecipient(const std::string& address, const std::string& defaultMailbox,
                               const RoutingRules& rules) {
    std::string target = rules.MapRecipient(address);
    std::string reply;
    connection_.SendText("RCPT TO:<" + target + ">\r\n");
    LogFormat(log_, kLogSmtpExchange, "> RCPT TO:<%s>", target.c_str());
    // lastRefusal_ keeps the code of the last RCPT reply, a 250 included, and only
    // LastRefusalWasTemporary reads it.
    lastRefusal_ = ReadSmtpReply(reply);
    if (lastRefusal_ == 250) {
        return true;
    }
    // When the mapped address already is the default mailbox, compared regardless of case, a
    // second RCPT would change nothing.
    if (strcasecmp(target.c_str(), defaultMailbox.c_str()) == 0) {
        return false;
    }
    connection_.SendText("RCPT TO:<" + defaultMailbox + ">\r\n");
    LogFormat(log_, kLogSmtpExchange, "> RCPT TO:<%s>", defaultMailbox.c_str());
    lastRefusal_ = ReadSmtpReply(reply);
    return lastRefusal_ == 250;
}

void SmtpClient::Quit() {
    try {
        SendCommand("QUIT\r\n", "> QUIT");
        std::string reply;
        // The QUIT reply is read only to finish the exchange, and its code is ignored.
        ReadSmtpReply(reply);
    } catch (int) {
        // The transactions are over; a broken goodbye changes nothing.
    }
}

// The text logged is passed separately so that a command carrying a secret can be logged as
// something else.
void SmtpClient::SendCommand(const std::string& command, const char* logged) {
    connection_.SendText(command);
    LogFormat(log_, kLogSmtpExchange, "%s", logged);
}
