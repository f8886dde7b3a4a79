#pragma once

#include <chrono>
#include <string>

#include "collector/pop3/pop_capabilities.h"
#include "collector/pop3/pop_connection.h"
#include "collector/run/session_settings.h"
#include "collector/stores/session_stores.h"

class EventLog;
class RoutingRules;
class SmtpClient;
class WinSocket;

// The pause between two connection attempts to the POP3 server.
inline constexpr std::chrono::milliseconds kPopRetryPause{5000};

// One account's POP3 dialogue: connection with retries, greeting, log-in,
// the mailbox surveyed and every message of it through the relay, QUIT, and
// the UIDL store saved only once the server has confirmed the QUIT.
class PopDialogue {
  public:
    PopDialogue(WinSocket& popSocket, SmtpClient& smtp, const GlobalSettings& global,
                AccountSettings& account, const RoutingRules& rules, SessionStores& stores,
                const std::string& installDirectory, EventLog& log,
                std::chrono::milliseconds retryPause = kPopRetryPause);

    // Never throws. Cuts the account's Server at its ":" port part.
    void CollectAccount();

    // For --check: connects and secures as a collection would, logs in, asks
    // STAT and QUITs; no store is read or written, no message touched. True
    // with the STAT reply's counts in mailbox ("3 messages, 4120 octets").
    // Never throws.
    bool CheckAccount(std::string& mailbox);

  private:
    // Up to the greeting, kept with the port for the log-in; false
    // when the account's Server names no server or the connection failed.
    bool Open();
    bool Connect(const std::string& host, int port, std::string& greeting);
    void Disconnect();
    void RunDialogue();
    bool SecureWithStls();
    bool LogIn();
    // OAUTHBEARER or XOAUTH2, as CAPA offers them, with the token that
    // TokenCommand prints.
    bool LogInWithToken();

    WinSocket& popSocket_;
    SmtpClient& smtp_;
    const GlobalSettings& global_;
    AccountSettings& account_;
    const RoutingRules& rules_;
    SessionStores& stores_;
    std::string installDirectory_;
    EventLog& log_;
    std::chrono::milliseconds retryPause_;
    PopConnection pop_;
    std::string greeting_;  // the server's, for the log-in (APOP's time stamp)
    int port_ = 0;
    PopCapabilities capabilities_;       // from CAPA, asked once before the log-in
    int storePort_ = 0;                  // the port in the store's name; 0: none
    RelayJournal::Entries interrupted_;  // what an interrupted session relayed
};
