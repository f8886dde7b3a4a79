/*
 * Drives the SMTP side of a session over one socket. ConnectSmtp settles the host and port,
 * connects with retries, and may secure the socket at once. Greet then runs the greeting, EHLO or
 * HELO, STARTTLS and authentication, and can ask for a fresh plain connection. Each transaction
 * call goes through Exchange, which, when the server offers PIPELINING, matches it against
 * commands SendEnvelopeAhead already sent and replies already read. Every reply read lands in
 * lastReply_, which the log lines and LastReply use.
 */
#include "collector/smtp/smtp_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "collector/login/login_mechanisms.h"
#include "collector/login/oauth_login.h"
#include "collector/login/token_command.h"
#include "collector/relay/routing_rules.h"
#include "collector/run/secure_connection.h"
#include "collector/run/work_queue.h"
#include "collector/smtp/smtp_login.h"
#include "collector/smtp/smtp_reply.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "net/connect_retries.h"
#include "net/endpoints.h"
#include "net/ras_dial.h"
#include "net/win_socket.h"

namespace {

// The mechanisms tried, in this order: the first that the EHLO reply names
// anywhere in its text is used.
constexpr std::string_view kPreferredMechanisms[] = {"MSN", "LOGIN", "PLAIN"};

// The text of each line of the EHLO reply after its code and separator
// (RFC 5321: the extension's keyword, and its parameters).
std::vector<std::string> EhloLines(const std::string& ehloReply) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < ehloReply.size()) {
        std::size_t end = ehloReply.find("\r\n", start);
        if (end == std::string::npos) {
            end = ehloReply.size();
        }
        // The first four characters are the code and its separator, so shorter lines carry no
        // text. For example, 250-PIPELINING, CR LF, 250 AUTH LOGIN PLAIN yields PIPELINING and
        // AUTH LOGIN PLAIN.
        if (end - start > 4) {
            lines.push_back(ehloReply.substr(start + 4, end - start - 4));
        }
        // Steps past the CR LF. After a last line without CR LF, start passes the size and the
        // loop ends.
        start = end + 2;
    }
    return lines;
}

// Whether a line of the EHLO reply names the extension.
bool OffersExtension(const std::string& ehloReply, const char* keyword) {
    for (const std::string& line : EhloLines(ehloReply)) {
        // The keyword runs to the first space, or is the whole line when there is none, since npos
        // takes the rest. It is compared without case.
        if (EqualIgnoringCase(line.substr(0, line.find(' ')), keyword)) {
            return true;
        }
    }
    return false;
}

// The mechanisms the AUTH line of the EHLO reply names ("AUTH" or the older
// "AUTH=" form).
std::vector<std::string> AuthMechanisms(const std::string& ehloReply) {
    std::vector<std::string> mechanisms;
    for (const std::string& line : EhloLines(ehloReply)) {
        // at marks the keyword's end. For AUTH=LOGIN PLAIN it is 4, and the loop takes LOGIN (from
        // 5 to 10), then PLAIN (from 11, where end is npos, so the next search from npos finds
        // nothing).
        std::size_t at = line.find_first_of(" =");
        if (!EqualIgnoringCase(line.substr(0, at), "AUTH")) {
            continue;
        }
        while ((at = line.find_first_not_of(" =", at)) != std::string::npos) {
            const std::size_t end = line.find(' ', at);
            mechanisms.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return mechanisms;
}

// Both command texts are built in one place each, so the text sent ahead and the text Exchange
// later looks for are identical.
std::string SenderCommand(const std::string& sender) {
    return "MAIL FROM: <" + sender + ">";
}

std::string RecipientCommand(const std::string& target) {
    return "RCPT TO:<" + target + ">";
}

std::string LocalHostName() {
    // gethostname is given one byte less than the buffer, and that last byte stays zero, so the
    // name is terminated even when cut at 128 characters.
    char name[129] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

SmtpClient::SmtpClient(WinSocket& connection, const GlobalSettings& settings, EventLog& log,
                       std::chrono::milliseconds retryPause)
    : connection_(connection), settings_(settings), log_(log), retryPause_(retryPause) {}

bool SmtpClient::ConnectSmtp() {
    std::string reason;
    const std::optional<ServerAddress> server = ParseServer(settings_.SmtpServer, &reason);
    // A port written in SmtpServer wins over SmtpPort. When the server cannot be parsed, 0 is
    // stored and the check below returns.
    port_ = server ? server->port.value_or(static_cast<int>(settings_.SmtpPort)) : 0;
    if (!server || !ValidPort(port_)) {
        return false;  // the session has said so before connecting to anything
    }
    serverName_ = server->host;
    // With SmtpUseDunAddress set, the dial-up client's address, when one is found, replaces the
    // host name for connecting and logging.
    if (settings_.SmtpUseDunAddress != 0) {
        if (std::optional<std::string> address = DialUpClientAddress(DialUpBinding())) {
            serverName_ = *address;
        }
    }
    LogFormat(log_, kLogInformation, "Connecting to smtp server %s",
              HostAndPort(serverName_, port_).c_str());
    if (!Connect(serverName_)) {
        return false;
    }
    // Implicit TLS is set up before the greeting is read. SecureWithStartTls then sees Secured()
    // and sends no STARTTLS.
    if (settings_.SmtpSecurity == kSmtpImplicitTls &&
        !SecureConnection(connection_, serverName_, "smtp server", settings_, log_)) {
        return false;
    }
    try {
        Greeting greeting = Greet(serverName_, true);
        if (greeting == Greeting::kPlainAgain) {
            // Where a handshake broke off, nothing more can be said on that
            // connection: a fresh one, which does not try STARTTLS.
            connection_.Reset(SOCK_STREAM, 0);
            if (!Connect(serverName_)) {
                return false;
            }
            greeting = Greet(serverName_, false);
        }
        if (greeting == Greeting::kGreeted) {
            return true;
        }
        Quit();  // a polite goodbye, so that the server logs no broken dialogue
        return false;
    } catch (int error) {
        LogFormat(log_, kLogWarning, "Socket error %d communicating with smtp server %s", error,
                  serverName_.c_str());
        return false;
    }
}

bool SmtpClient::Connect(const std::string& serverName) {
    // The callback logs each failed attempt: a warning saying retrying, or an error saying
    // aborting on the last one.
    return ConnectWithRetries(connection_, serverName, port_, settings_.SmtpRxTimeout,
                              settings_.SmtpTxTimeout, retryPause_, [&](int error, bool last) {
                                  LogFormat(log_, last ? kLogError : kLogWarning,
                                            "Socket error %d connecting to %s, %s", error,
                                            serverName.c_str(), last ? "aborting" : "retrying");
                              });
}

SmtpClient::Greeting SmtpClient::Greet(const std::string& serverName, bool startTls) {
    std::string reply;
    if (ReadSmtpReply(reply) != 220) {
        // Not a greeting we know; the session goes on as it is, unless it
        // must be secured first.
        return StartTlsRequired("Smtp server %s greeted with %s, no STARTTLS, nothing collected",
                                serverName, reply)
                   ? Greeting::kRefused
                   : Greeting::kGreeted;
    }
    std::string host = LocalHostName();
    if (settings_.SmtpDisableEhlo == 0 && Hello(host)) {
        if (startTls) {
            const Greeting secured = SecureWithStartTls(serverName, host);
            if (secured != Greeting::kGreeted) {
                return secured;
            }
        }
        // AUTH is looked for as text anywhere in the capabilities, in either form. When it is
        // absent, SmtpAuth only draws a warning and the session goes on without logging in.
        bool offered =
            ContainsIgnoringCase(ehloReply_, "AUTH ") || ContainsIgnoringCase(ehloReply_, "AUTH=");
        if (offered && settings_.SmtpAuth != 0) {
            return SmtpAuthenticate(settings_.SmtpServer) ? Greeting::kGreeted : Greeting::kRefused;
        }
        if (!offered && settings_.SmtpAuth != 0) {
            LogFormat(log_, kLogWarning, "%s does not support ESMTP authentication",
                      settings_.SmtpServer.c_str());
        }
        return Greeting::kGreeted;
    }
    // Reached when EHLO is turned off or not answered with 250. STARTTLS is impossible then, so a
    // required STARTTLS refuses and logs which case occurred; otherwise HELO follows, and no
    // authentication is tried.
    if (settings_.SmtpDisableEhlo != 0
            ? StartTlsRequired("STARTTLS needs EHLO, which SmtpDisableEhlo turns off for smtp "
                               "server %s, nothing collected",
                               serverName)
            : StartTlsRequired("Smtp server %s refused EHLO with %s, no STARTTLS, nothing "
                               "collected",
                               serverName, ehloReply_)) {
        return Greeting::kRefused;
    }
    SendCommand("HELO harbor\r\n", "> HELO harbor");
    return ReadSmtpReply(reply) == 250 ? Greeting::kGreeted : Greeting::kRefused;
}

bool SmtpClient::Hello(const std::string& host) {
    connection_.SendText("EHLO " + host + "\r\n");
    LogFormat(log_, kLogSmtpExchange, "> EHLO %s", host.c_str());
    const bool greeted = ReadSmtpReply(ehloReply_) == 250;
    // PIPELINING is recomputed on each EHLO, so the reply taken after STARTTLS decides it.
    pipelining_ = greeted && OffersExtension(ehloReply_, "PIPELINING");
    return greeted;
}

// STARTTLS as SmtpSecurity asks, after a 250 to EHLO: the connection
// secured and greeted again (the capabilities taken anew), or left plain
// when that is allowed.
SmtpClient::Greeting SmtpClient::SecureWithStartTls(const std::string& serverName,
                                                    const std::string& host) {
    const bool wanted = settings_.SmtpSecurity == kSmtpStartTlsWhenOffered ||
                        settings_.SmtpSecurity == kSmtpStartTlsRequired;
    // Already secured means implicit TLS was set up in ConnectSmtp.
    if (!wanted || connection_.Secured()) {
        return Greeting::kGreeted;
    }
    if (!OffersExtension(ehloReply_, "STARTTLS")) {
        return StartTlsRequired("STARTTLS not offered by smtp server %s, nothing collected",
                                serverName)
                   ? Greeting::kRefused
                   : Greeting::kGreeted;
    }
    SendCommand("STARTTLS\r\n", "> STARTTLS");
    std::string reply;
    if (ReadSmtpReply(reply) != 220) {
        // A refused STARTTLS leaves the connection plain and still usable, so the opportunistic
        // case goes on with it as kGreeted.
        return WithoutTls("STARTTLS refused by smtp server " + serverName + ": " + reply,
                          Greeting::kGreeted);
    }
    // With TLS required, a failed handshake or a refused EHLO afterwards ends the session; there
    // is no plain retry.
    if (settings_.SmtpSecurity == kSmtpStartTlsRequired) {
        return SecureConnection(connection_, serverName, "smtp server", settings_, log_) &&
                       Hello(host)
                   ? Greeting::kGreeted
                   : Greeting::kRefused;
    }
    std::string failure;
    if (!SecureConnection(connection_, serverName, "smtp server", settings_, log_, &failure)) {
        // A broken-off handshake leaves the connection unusable, so opportunistic TLS asks
        // ConnectSmtp for a fresh plain connection.
        return WithoutTls("TLS with smtp server " + serverName + " failed: " + failure,
                          Greeting::kPlainAgain);
    }
    return Hello(host) ? Greeting::kGreeted : Greeting::kRefused;
}

bool SmtpClient::StartTlsRequired(const char* format, const std::string& serverName,
                                  const std::string& what) {
    if (settings_.SmtpSecurity != kSmtpStartTlsRequired) {
        return false;
    }
    LogFormat(log_, kLogError, format, serverName.c_str(), what.c_str());
    return true;
}

SmtpClient::Greeting SmtpClient::WithoutTls(const std::string& what, Greeting plain) {
    if (settings_.SmtpSecurity == kSmtpStartTlsRequired) {
        LogFormat(log_, kLogError, "%s, nothing collected", what.c_str());
        return Greeting::kRefused;
    }
    // Opportunistic TLS goes on in plain text, but a log-in never does.
    if (settings_.SmtpAuth != 0) {
        LogFormat(log_, kLogError, "%s, no credentials sent in the clear, nothing collected",
                  what.c_str());
        return Greeting::kRefused;
    }
    LogFormat(log_, kLogWarning, "%s, going on without TLS", what.c_str());
    return plain;
}

bool SmtpClient::SmtpAuthenticate(const std::string& serverName) {
    // OAuth2 picks its mechanism from the parsed AUTH list. The other mechanisms are found by text
    // search in the EHLO reply.
    if (settings_.SmtpLoginMethod == kSmtpLoginOAuth2) {
        return SmtpAuthenticateWithToken(serverName);
    }
    const auto offered =
        std::find_if(std::begin(kPreferredMechanisms), std::end(kPreferredMechanisms),
                     [&](std::string_view name) { return ContainsIgnoringCase(ehloReply_, name); });
    // When no known mechanism is named, the server is not asked and the session goes on as if
    // logged in.
    if (offered == std::end(kPreferredMechanisms)) {
        return true;
    }
    const LoginContext context{LoginProtocol::kSmtp, serverName, port_, settings_.SmtpAuthUser,
                               settings_.SmtpAuthPass};
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(*offered, context);
    if (mechanism == nullptr) {
        return false;  // logged: the server was never asked
    }
    // SmtpLogIn leaves the server's last reply in lastReply_, which the failure message below
    // quotes.
    if (SmtpLogIn(connection_, log_, *mechanism, lastReply_)) {
        return true;
    }
    // Nothing is collected without it, so the day log must say why.
    LogFormat(log_, kLogError, "Authentication with smtp server %s failed: %s", serverName.c_str(),
              lastReply_.c_str());
    return false;
}

bool SmtpClient::SmtpAuthenticateWithToken(const std::string& serverName) {
    // ChooseOAuthMechanism gives nothing when the AUTH list holds neither mechanism; that case is
    // logged and fails.
    const std::optional<std::string_view> name = ChooseOAuthMechanism(AuthMechanisms(ehloReply_));
    if (!name) {
        LogFormat(log_, kLogError, "Smtp server %s offers neither OAUTHBEARER nor XOAUTH2",
                  serverName.c_str());
        return false;
    }
    const TokenCommandResult token = RunTokenCommand(settings_.SmtpTokenCommand);
    if (!token.token) {
        LogFormat(log_, kLogError, "Token command for smtp server %s failed: %s",
                  serverName.c_str(), token.failure.c_str());
        return false;
    }
    // The login context names the host without any port written in SmtpServer. A name that cannot
    // be parsed is passed as it is.
    const std::optional<ServerAddress> server = ParseServer(serverName, nullptr);
    const LoginContext context{LoginProtocol::kSmtp, server ? server->host : serverName, port_,
                               settings_.SmtpAuthUser, *token.token};
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(*name, context);
    if (SmtpLogIn(connection_, log_, *mechanism, lastReply_)) {
        return true;
    }
    LogFormat(log_, kLogError, "Authentication with smtp server %s failed: %s", serverName.c_str(),
              WithRefusal(lastReply_, *mechanism).c_str());
    return false;
}

int SmtpClient::ReadSmtpReply(std::string& reply) {
    const int code = ReadWholeSmtpReply(connection_, log_, reply);
    lastReply_ = reply;
    return code;
}

template <typename Step>
auto SmtpClient::Guarded(Step step) -> decltype(step()) {
    try {
        return step();
    } catch (int error) {
        throw SmtpSocketError{error};
    }
}

void SmtpClient::SendNextGroup() {
    // Moves up to kEnvelopeGroup commands from toSendAhead_ to sentAhead_ and flushes once. For
    // example, 40 recipients make 42 commands, sent as a group of 32 and then a group of 10.
    for (std::size_t sent = 0; sent < kEnvelopeGroup && !toSendAhead_.empty(); ++sent) {
        const std::string& command = toSendAhead_.front();
        connection_.Write(command + "\r\n");
        LogFormat(log_, kLogSmtpExchange, "> %s", command.c_str());
        sentAhead_.push_back(command);
        toSendAhead_.pop_front();
    }
    connection_.Flush();
}

void SmtpClient::SendEnvelopeAhead(const std::string& sender,
                                   const std::vector<std::string>& targets) {
    if (!pipelining_) {
        return;
    }
    // Replaces any envelope still pending from an earlier message. RSET leads, so the server
    // starts the transaction afresh.
    toSendAhead_ = {"RSET", SenderCommand(sender)};
    for (const std::string& target : targets) {
        toSendAhead_.push_back(RecipientCommand(target));
    }
    Guarded([&] { SendNextGroup(); });
}

int SmtpClient::Exchange(const std::string& command, const std::string& logged,
                         std::string& reply) {
    // Matching is by exact command text, so each call must build the same text SendEnvelopeAhead
    // did. A reply already read ahead is returned with no I/O.
    if (!readAhead_.empty() && readAhead_.front().command == command) {
        const int code = readAhead_.front().code;
        reply = lastReply_ = readAhead_.front().reply;
        readAhead_.pop_front();
        return code;
    }
    // Nothing is outstanding and this command heads the queue, meaning the last group's replies
    // are all read, so the next group leaves now.
    if (sentAhead_.empty() && !toSendAhead_.empty() && toSendAhead_.front() == command) {
        SendNextGroup();
    }
    if (!sentAhead_.empty() && sentAhead_.front() == command) {
        sentAhead_.pop_front();
        return ReadSmtpReply(reply);
    }
    // This handles a command that was not sent ahead, such as a fallback RCPT to the default
    // mailbox. The replies still owed are read first, so the next reply is this command's own.
    // Example: RSET, MAIL, RCPT a and RCPT b are sent, and a is refused. The fallback reads b's
    // reply into readAhead_, then sends itself, and b's later call finds its reply there.
    ReadRepliesDue();
    // Only the recipients' replies outlive another command: a recipient's
    // fallback comes between them. After anything else they are void, and
    // so is the rest of the envelope.
    if (command.compare(0, 4, "RCPT") != 0) {
        // A non-RCPT command here, such as MAIL FROM with the default sender after a refusal,
        // drops the envelope. The remaining recipients are then sent by their own calls.
        readAhead_.clear();
        toSendAhead_.clear();
    }
    connection_.SendText(command + "\r\n");
    LogFormat(log_, kLogSmtpExchange, "%s", logged.c_str());
    return ReadSmtpReply(reply);
}

void SmtpClient::ReadRepliesDue() {
    while (!sentAhead_.empty()) {
        // Replies are read in the order the commands were sent, which is the order the server
        // answers them.
        ReplyReadAhead ahead{sentAhead_.front(), 0, ""};
        sentAhead_.pop_front();
        ahead.code = ReadSmtpReply(ahead.reply);
        readAhead_.push_back(std::move(ahead));
    }
}

bool SmtpClient::ResetSmtp() {
    return Guarded([&] {
        std::string reply;
        return Exchange("RSET", "> RSET", reply) == 250;
    });
}

bool SmtpClient::SendSender(const std::string& sender) {
    return Guarded([&] {
        std::string reply;
        // Tries the sender first, then DefaultSender. When the first was sent ahead and refused,
        // the second goes out through Exchange's direct path.
        for (const std::string* candidate : {&sender, &settings_.DefaultSender}) {
            if (Exchange(SenderCommand(*candidate), "> MAIL FROM:<" + *candidate + ">", reply) ==
                250) {
                return true;
            }
        }
        LogFormat(log_, kLogInformation, "dbg: MAIL FROM failed, exiting");
        return false;
    });
}

int SmtpClient::SendRcpt(const std::string& target) {
    return Guarded([&] {
        std::string reply;
        return Exchange(RecipientCommand(target), "> " + RecipientCommand(target), reply);
    });
}

bool SmtpClient::SendRecipient(const std::string& address, const std::string& defaultMailbox,
                               const RoutingRules& rules) {
    std::string target = rules.MapRecipient(address);
    // lastRefusal_ keeps the code of the last RCPT. For example, a target refused with 550 and a
    // default mailbox refused with 451 leave 451, which counts as temporary.
    lastRefusal_ = SendRcpt(target);
    if (lastRefusal_ == 250) {
        return true;
    }
    // There is no fallback when the mapped target already is the default mailbox, compared without
    // case.
    if (EqualIgnoringCase(target, defaultMailbox)) {
        return false;
    }
    // Copied before the second RCPT overwrites lastReply_, so the warning can quote the first
    // refusal.
    const std::string refusal = lastReply_;
    lastRefusal_ = SendRcpt(defaultMailbox);
    if (lastRefusal_ != 250) {
        return false;
    }
    // The delivery line names the recipient as routed; this says where the
    // message really went.
    LogFormat(log_, kLogWarning, "RCPT TO %s refused (%s), sent to %s instead", target.c_str(),
              refusal.c_str(), defaultMailbox.c_str());
    return true;
}

bool SmtpClient::SendDefaultRecipient(const std::string& defaultMailbox) {
    lastRefusal_ = SendRcpt(defaultMailbox);
    return lastRefusal_ == 250;
}

bool SmtpClient::StartData() {
    // A fresh encoder for each message, so nothing the encoder held carries over from the previous
    // one.
    encoder_ = SmtpDataEncoder();
    return Guarded([&] {
        std::string reply;
        return Exchange("DATA", "> DATA", reply) == 354;
    });
}

void SmtpClient::SendData(std::string_view text) {
    // Cleared first, so each call writes only this piece's encoding.
    encoded_.clear();
    encoder_.Encode(text, encoded_);
    Guarded([&] { connection_.Write(encoded_); });
}

int SmtpClient::EndData() {
    encoded_.clear();
    // Finish adds the encoder's closing output, which is written just before the flush.
    encoder_.Finish(encoded_);
    return Guarded([&] {
        connection_.Write(encoded_);
        // All of the message must be on its way before the reply is awaited.
        connection_.Flush();
        std::string reply;
        return ReadSmtpReply(reply);
    });
}

void SmtpClient::Quit() {
    try {
        std::string reply;
        // Goes through Exchange, so any replies still owed for commands sent ahead are read before
        // QUIT's own reply.
        Exchange("QUIT", "> QUIT", reply);
    } catch (int) {
        // The transactions are over; a broken goodbye changes nothing.
    }
}

void SmtpClient::SendCommand(const std::string& command, const char* logged) {
    connection_.SendText(command);
    LogFormat(log_, kLogSmtpExchange, "%s", logged);
}
