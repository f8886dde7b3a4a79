/*
 * Runs one account's POP3 session. Open checks the settings, splits Server into host and port,
 * connects with retries (handshaking at once for implicit TLS) and reads the greeting.
 * CollectAccount then runs RunDialogue, which loads the UIDL store and relay journal, remembers
 * what an interrupted session relayed, asks CAPA, upgrades with STLS if asked, logs in, surveys
 * the mailbox, hands it to MessageRelay, and finally QUITs and saves the store. CheckAccount takes
 * the same path to the log-in, then asks STAT instead. Once Open has succeeded, both end by
 * resetting the socket.
 */
#include "collector/pop3/pop_dialogue.h"

#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>

#include "collector/login/login_mechanisms.h"
#include "collector/login/oauth_login.h"
#include "collector/login/token_command.h"
#include "collector/pop3/pop_capabilities.h"
#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_login.h"
#include "collector/pop3/pop_mailbox.h"
#include "collector/relay/message_relay.h"
#include "collector/run/secure_connection.h"
#include "collector/smtp/smtp_client.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "common/plural.h"
#include "net/connect_retries.h"
#include "net/endpoints.h"
#include "net/win_socket.h"

namespace {

// The mechanism a password LoginMethod names; nothing for OAuth 2.0 and for
// every other number, which means no log-in commands at all.
std::optional<std::string_view> PasswordMechanism(std::uint32_t method) {
    switch (method) {
        case settings::kLoginUserPass:
            return "USER";
        case settings::kLoginApop:
            return "APOP";
        case settings::kLoginAuthMsn:
            return "MSN";
        default:
            return std::nullopt;
    }
}

}  // namespace

PopDialogue::PopDialogue(WinSocket& popSocket, SmtpClient& smtp, const GlobalSettings& global,
                         AccountSettings& account, const RoutingRules& rules, SessionStores& stores,
                         const std::string& installDirectory, EventLog& log,
                         std::chrono::milliseconds retryPause)
    : popSocket_(popSocket),
      smtp_(smtp),
      global_(global),
      account_(account),
      rules_(rules),
      stores_(stores),
      installDirectory_(installDirectory),
      log_(log),
      retryPause_(retryPause),
      pop_(popSocket, account.Server, log) {}

bool PopDialogue::Open() {
    if (!ServerSettingsValid(global_, account_, log_)) {
        return false;  // said why; a session finds it before connecting to anything
    }
    std::string reason;
    // The optional is dereferenced without a check, after ServerSettingsValid has accepted the
    // settings.
    const ServerAddress server = *ParseServer(account_.Server, &reason);
    const int port = server.port.value_or(DefaultPopPort(account_));
    // A port equal to the account's default stores under the same name as no port at all. Any
    // other port, such as 1110, becomes part of the store's name.
    storePort_ = port == DefaultPopPort(account_) ? 0 : port;
    // PopConnection keeps a reference to account_.Server, so its error lines name the host alone
    // from here on.
    account_.Server = server.host;  // from here on the server is named by its host alone
    const std::string host = account_.Server;
    LogFormat(log_, kLogInformation, "Connecting to pop server %s, account %s",
              HostAndPort(host, port).c_str(), account_.Account.c_str());
    // port_ is set before connecting because LogIn builds its LoginContext from it.
    port_ = port;
    return Connect(host, port, greeting_);
}

void PopDialogue::CollectAccount() {
    if (!Open()) {
        return;
    }
    // Socket and SMTP errors are caught inside RunDialogue; this catch handles only memory
    // exhaustion. Disconnect runs whichever way the dialogue ends.
    try {
        RunDialogue();
    } catch (const std::bad_alloc&) {
        LogFormat(log_, kLogError, "Out of memory!");
    }
    Disconnect();
}

bool PopDialogue::CheckAccount(std::string& mailbox) {
    if (!Open()) {
        return false;
    }
    bool checked = false;
    try {
        // Nothing here means the connection was lost or the listing ran on, and checked stays
        // false.
        std::optional<PopCapabilities> capabilities = AskCapabilities(pop_, log_, account_.Server);
        if (capabilities) {
            capabilities_ = *capabilities;
            std::string reply;
            if (SecureWithStls() && LogIn()) {
                pop_.SendCommand("STAT");
                if (pop_.ReadPopStatus(reply) == Outcome::kDone) {
                    int messages = 0;
                    long long octets = 0;
                    // Fields that do not match stay 0. For example, a bare "+OK" gives "0
                    // messages, 0 octets".
                    std::sscanf(reply.c_str(), "+OK %d %lld", &messages, &octets);
                    mailbox = std::to_string(messages) + " message" + Plural(messages) + ", " +
                              std::to_string(octets) + " octets";
                    pop_.SendCommand("QUIT");
                    // The check counts as passed only when QUIT is acknowledged too.
                    checked = pop_.ReadPopStatus(reply) == Outcome::kDone;
                }
            }
        }
    } catch (int error) {
        // CheckAccount does not go through RunDialogue, so it catches the socket errors of its own
        // sends.
        LogFormat(log_, kLogError, "Socket error %d, %s", error, account_.Server.c_str());
    } catch (const std::bad_alloc&) {
        LogFormat(log_, kLogError, "Out of memory!");
    }
    Disconnect();
    return checked;
}

void PopDialogue::Disconnect() {
    try {
        // Resetting gives a fresh stream socket; an error while doing so is only logged.
        popSocket_.Reset(SOCK_STREAM, 0);
    } catch (int error) {
        LogFormat(log_, kLogError, "Socket error %d, disconnecting from %s", error,
                  account_.Server.c_str());
    }
}

bool PopDialogue::Connect(const std::string& host, int port, std::string& greeting) {
    bool connected =
        ConnectWithRetries(popSocket_, host, port, global_.PopRxTimeout, global_.PopTxTimeout,
                           retryPause_, [&](int error, bool last) {
                               LogFormat(log_, last ? kLogError : kLogWarning,
                                         "Socket error %d connecting to pop server %s, %s", error,
                                         host.c_str(), last ? "aborting" : "retrying");
                           });
    // For implicit TLS the handshake comes straight after connecting, so the greeting is read over
    // TLS.
    if (connected && account_.PopSecurity == kPopImplicitTls &&
        !SecureConnection(popSocket_, host, "pop server", global_, log_)) {
        return false;
    }
    return connected && pop_.ReadPopStatus(greeting) == Outcome::kDone;
}

// STLS when the account asks for it: offered, accepted and the handshake
// done, or the session ends before any credential is sent.
bool PopDialogue::SecureWithStls() {
    if (account_.PopSecurity != kPopStls) {
        return true;
    }
    // A server that refused CAPA announces no STLS, so an account set to STLS is never collected
    // there.
    if (!capabilities_.stls) {
        LogFormat(log_, kLogError, "STLS not offered by pop server %s, account %s not collected",
                  account_.Server.c_str(), account_.Account.c_str());
        return false;
    }
    pop_.SendCommand("STLS");
    std::string reply;
    // SecureConnection runs only after the server has answered STLS with "+OK".
    return pop_.ReadPopStatus(reply) == Outcome::kDone &&
           SecureConnection(popSocket_, account_.Server, "pop server", global_, log_);
}

void PopDialogue::RunDialogue() {
    const std::string storePath =
        UidlStorePath(installDirectory_, account_.Account, account_.Server, storePort_);
    // The stores and journal are loaded before any command is sent, and Message-Ids from an
    // interrupted session are remembered before the survey.
    stores_.uidls = LoadUidlStore(storePath);
    stores_.journal = std::make_unique<RelayJournal>(RelayJournalPath(storePath));
    interrupted_ = stores_.journal->Recover();
    for (const auto& [messageId, time] : interrupted_.messageIds) {
        stores_.RememberMessageId(messageId, time);
    }
    try {
        std::optional<PopCapabilities> capabilities = AskCapabilities(pop_, log_, account_.Server);
        if (!capabilities) {
            return;
        }
        capabilities_ = *capabilities;
        PopMailbox mailbox(pop_, account_, stores_, interrupted_, log_,
                           capabilities_.pipelining ? kPopWindow : 1);
        // The order means credentials follow STLS and the survey follows the log-in. Returning
        // early skips both QUIT and SaveUidlStore, leaving the store file as it was.
        if (!SecureWithStls() || !LogIn() || !mailbox.Survey()) {
            return;
        }
        // An empty mailbox still QUITs and saves the store.
        if (mailbox.AnythingToDo()) {
            MessageRelay(mailbox, smtp_, global_, rules_, stores_, log_).Run();
        }
        pop_.SendCommand("QUIT");
        std::string reply;
        if (pop_.ReadPopStatus(reply) == Outcome::kDone) {
            // The server has applied this dialogue's deletions: the store
            // now matches the mailbox.
            stores_.quitConfirmed = true;
            // If QUIT is refused or the connection is lost, quitConfirmed stays false and nothing
            // is saved.
            SaveUidlStore(storePath, stores_.uidls, log_);
        }
    } catch (int error) {
        LogFormat(log_, kLogError, "Socket error %d, %s", error, account_.Server.c_str());
    } catch (const SmtpSocketError& failure) {
        LogFormat(log_, kLogError, "Socket error %d communicating with smtp server %s",
                  failure.error, smtp_.ServerName().c_str());
    }
}

bool PopDialogue::LogIn() {
    // OAuth 2.0 is tested first because PasswordMechanism returns nothing for it.
    if (account_.LoginMethod == kLoginOAuth2) {
        return LogInWithToken();
    }
    const std::optional<std::string_view> name = PasswordMechanism(account_.LoginMethod);
    if (!name) {
        return true;  // no log-in at all
    }
    const LoginContext context{LoginProtocol::kPop3, account_.Server, port_, account_.Account,
                               account_.Password};
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(*name, context);
    // A name that MakeLoginMechanism does not know gives a null mechanism, and the log-in fails.
    return mechanism != nullptr && PopLogIn(pop_, log_, *mechanism, greeting_);
}

bool PopDialogue::LogInWithToken() {
    // The mechanisms come from CAPA's SASL words; a server that refused CAPA offers none, and this
    // check fails.
    const std::optional<std::string_view> name = ChooseOAuthMechanism(capabilities_.sasl);
    if (!name) {
        LogFormat(log_, kLogError,
                  "Pop server %s offers neither OAUTHBEARER nor XOAUTH2, account %s not logged in",
                  account_.Server.c_str(), account_.Account.c_str());
        return false;
    }
    const TokenCommandResult token = RunTokenCommand(account_.TokenCommand);
    if (!token.token) {
        LogFormat(log_, kLogError, "Token command for account %s on pop server %s failed: %s",
                  account_.Account.c_str(), account_.Server.c_str(), token.failure.c_str());
        return false;
    }
    const LoginContext context{LoginProtocol::kPop3, account_.Server, port_, account_.Account,
                               *token.token};
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(*name, context);
    std::string reply;
    // reply receives the server's last line, which the refusal log line quotes.
    if (PopLogIn(pop_, log_, *mechanism, greeting_, &reply)) {
        return true;
    }
    // A lost connection has already been logged by PopConnection, so the refusal line is written
    // only while the connection stands.
    if (!pop_.Lost()) {
        LogFormat(log_, kLogError, "Pop server %s refused the %s log-in of account %s: %s",
                  account_.Server.c_str(), std::string(*name).c_str(), account_.Account.c_str(),
                  WithRefusal(reply, *mechanism).c_str());
    }
    return false;
}
