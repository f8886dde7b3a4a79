#pragma once

#include <chrono>
#include <string>

#include "collector/session_settings.h"

class EventLog;
class RoutingRules;
class WinSocket;

// The pause between two connection attempts to the SMTP server.
inline constexpr std::chrono::milliseconds kSmtpRetryPause{5000};

// The session's SMTP dialogue with the site's own server: connection with
// retries, greeting, authentication, and the commands of one transaction.
// Socket errors of the transaction commands reach the caller as ints.
class SmtpClient {
  public:
    SmtpClient(WinSocket& connection, const GlobalSettings& settings, EventLog& log,
               std::chrono::milliseconds retryPause = kSmtpRetryPause);

    // Connects (three attempts), greets and authenticates; false when the
    // session must not go on to its POP3 server.
    bool ConnectSmtp();

    // Reads one whole reply (continuation lines joined by CR LF) and returns
    // its code; 0 when the reply has none, is empty or too long.
    int ReadSmtpReply(std::string& reply);

    bool ResetSmtp();

    // One recipient, mapped; when refused, the default mailbox instead.
    bool SendRecipient(const std::string& address, const std::string& defaultMailbox,
                       const RoutingRules& rules);

    // Whether the last refused recipient (after its fallback) was refused
    // for now only (a 4xx reply), so that a later run may still deliver.
    bool LastRefusalWasTemporary() const { return lastRefusal_ >= 400 && lastRefusal_ < 500; }

    // Ends the dialogue; socket errors are swallowed.
    void Quit();

  private:
    bool Connect(const std::string& serverName);
    bool Greet();
    bool SmtpAuthenticate(const std::string& serverName);
    bool AuthenticateLogin();
    bool AuthenticatePlain();
    // Reads a 334 challenge; its text after the code, blanks skipped.
    bool ReadChallenge(std::string& text);
    void SendCommand(const std::string& command, const char* logged);
    bool ReadReplyLine(std::string& line);

    WinSocket& connection_;
    const GlobalSettings& settings_;
    EventLog& log_;
    std::chrono::milliseconds retryPause_;
    std::string ehloReply_;
    int lastRefusal_ = 0;
};
