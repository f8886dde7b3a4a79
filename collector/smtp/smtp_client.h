#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "collector/run/session_settings.h"
#include "collector/smtp/smtp_data_encoder.h"

class EventLog;
class RoutingRules;
class WinSocket;

// The pause between two connection attempts to the SMTP server.
inline constexpr std::chrono::milliseconds kSmtpRetryPause{5000};

// A socket error on the SMTP connection during a message's transaction, so
// that the day log can name the server that failed.
struct SmtpSocketError {
    int error;
};

// The session's SMTP dialogue with the site's own server: connection with
// retries, greeting, authentication, and the commands and data of each
// message's transaction. Socket errors of the transaction reach the caller as
// SmtpSocketError.
class SmtpClient {
  public:
    SmtpClient(WinSocket& connection, const GlobalSettings& settings, EventLog& log,
               std::chrono::milliseconds retryPause = kSmtpRetryPause);

    // Connects (three attempts), greets and authenticates; false when the
    // session must not go on to its POP3 server. A refused log-in is logged
    // and the dialogue ended with QUIT.
    bool ConnectSmtp();

    // Reads one whole reply (continuation lines joined by CR LF) and returns
    // its code; 0 when the reply has none, is empty or too long.
    int ReadSmtpReply(std::string& reply);

    // Whether the server offered PIPELINING (RFC 2920) in its EHLO reply.
    bool Pipelining() const { return pipelining_; }
    // The server connected to, as the day log names it.
    const std::string& ServerName() const { return serverName_; }

    // Commands of an envelope sent at once, at most: their replies stay far
    // below any socket buffer, so a server that blocks while it sends them
    // can never hold the collector blocked while it sends commands (RFC 2920
    // section 3.1).
    static constexpr std::size_t kEnvelopeGroup = 32;
    // With PIPELINING: RSET, MAIL FROM and the RCPT TOs of a message's
    // envelope (targets as SendRecipient and SendDefaultRecipient will send
    // them) go out in groups of kEnvelopeGroup; each call below then reads
    // the reply of its command, in order, instead of sending it, and the
    // next group leaves once the replies of the last one are read. Before a
    // command that was not sent ahead, the replies still due are read first;
    // those of RCPT TO are kept for their calls (after a recipient's
    // fallback), any other is dropped with the rest of the envelope. Without
    // PIPELINING nothing happens.
    void SendEnvelopeAhead(const std::string& sender, const std::vector<std::string>& targets);

    bool ResetSmtp();

    // "MAIL FROM" with sender, and when refused with the default sender.
    bool SendSender(const std::string& sender);

    // One recipient, mapped; when refused, the default mailbox instead (with
    // a warning naming the refusal).
    bool SendRecipient(const std::string& address, const std::string& defaultMailbox,
                       const RoutingRules& rules);
    // The default mailbox itself, as it is.
    bool SendDefaultRecipient(const std::string& defaultMailbox);

    // "DATA"; true when the server is ready for the message.
    bool StartData();
    // Message text in any pieces, sent as SMTP data (CR LF line ends,
    // dot-stuffed), in large blocks.
    void SendData(std::string_view text);
    // Ends the data, sends all of it and reads the final reply; its code.
    int EndData();

    // The text of the last reply read.
    const std::string& LastReply() const { return lastReply_; }

    // Whether the last refused recipient (after its fallback) was refused
    // for now only (a 4xx reply), so that a later run may still deliver.
    bool LastRefusalWasTemporary() const { return lastRefusal_ >= 400 && lastRefusal_ < 500; }

    // Ends the dialogue; socket errors are swallowed.
    void Quit();

  private:
    // How a greeting ended: the session goes on, ends, or starts again on
    // a fresh connection in plain text (a STARTTLS handshake failed midway).
    enum class Greeting { kGreeted, kRefused, kPlainAgain };

    bool Connect(const std::string& serverName);
    Greeting Greet(const std::string& serverName, bool startTls);
    // EHLO; true for a 250, whose reply is then the server's capabilities.
    bool Hello(const std::string& host);
    // STARTTLS as SmtpSecurity asks, after a 250 to EHLO.
    Greeting SecureWithStartTls(const std::string& serverName, const std::string& host);
    // When STARTTLS is required and cannot be had: says why (the server's
    // reply, if any, in `what`); true then.
    bool StartTlsRequired(const char* format, const std::string& serverName,
                          const std::string& what = "");
    // STARTTLS offered but not had (`what` says how): with SmtpSecurity 1
    // plain text (`plain`), with a warning, but never with credentials,
    // which end the session instead, as SmtpSecurity 2 does.
    Greeting WithoutTls(const std::string& what, Greeting plain);
    // Runs a step of a message's transaction; a socket error becomes an
    // SmtpSocketError.
    template <typename Step>
    auto Guarded(Step step) -> decltype(step());
    // With the first mechanism the EHLO reply names; true when none is named.
    bool SmtpAuthenticate(const std::string& serverName);
    // OAUTHBEARER or XOAUTH2, as the EHLO reply offers them, with the token
    // that SmtpTokenCommand prints.
    bool SmtpAuthenticateWithToken(const std::string& serverName);
    // The next group of the commands to send ahead, as SendEnvelopeAhead says.
    void SendNextGroup();
    void SendCommand(const std::string& command, const char* logged);
    // One command (without its line end) and its reply: the reply read
    // ahead, or due for a command sent ahead, or the command sent now.
    int Exchange(const std::string& command, const std::string& logged, std::string& reply);
    // Reads the replies due for commands sent ahead into readAhead_.
    void ReadRepliesDue();
    int SendRcpt(const std::string& target);

    WinSocket& connection_;
    const GlobalSettings& settings_;
    EventLog& log_;
    std::chrono::milliseconds retryPause_;
    int port_ = 0;  // SmtpServer's own port, else SmtpPort
    std::string serverName_;
    std::string ehloReply_;
    bool pipelining_ = false;
    struct ReplyReadAhead {
        std::string command;
        int code;
        std::string reply;
    };
    std::deque<std::string> toSendAhead_;   // the envelope's commands not sent yet
    std::deque<std::string> sentAhead_;     // their replies not read yet
    std::deque<ReplyReadAhead> readAhead_;  // read before their call came
    std::string lastReply_;
    int lastRefusal_ = 0;
    SmtpDataEncoder encoder_;
    std::string encoded_;
};
