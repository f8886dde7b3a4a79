/*
 * Runs one account's queued session on a worker. Run picks Check or Collect; each reads the
 * Parameters key into global_ and the account's key into account_, makes its sockets only then,
 * and hands a PopDialogue the SMTP client, routing rules and stores. Collect connects to POP3 only
 * once SMTP has connected. The tally around either is recorded only when LoadAccount named the
 * account, and the completion notice armed in the constructor is released only when the session is
 * destroyed.
 */
#include "collector/pop3/pop_session.h"

#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "collector/pop3/pop_dialogue.h"
#include "collector/relay/routing_rules.h"
#include "collector/run/account_tally.h"
#include "collector/run/run_tallies.h"
#include "collector/run/settings_check.h"
#include "collector/smtp/smtp_client.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/install_layout.h"
#include "settings/settings_schema.h"

namespace {

// Used as both the send and receive timeout of every fresh socket; the tickle socket is given the
// POP3 timeouts before it connects.
constexpr unsigned kInitialTimeoutMs = 60000;

}  // namespace

PopSession::PopSession(int accountIndex, platform::CountingSemaphore& completion, bool checkOnly)
    : completion_(completion), accountIndex_(accountIndex), checkOnly_(checkOnly) {
    completion_.Arm(true);  // before a worker can take it
    // On a failed queue the notice is disarmed before throwing: completion_ is still destroyed as
    // a finished member, and a session the run never counted must not release the semaphore.
    if (!Enqueue(this)) {
        completion_.Arm(false);
        throw std::bad_alloc();
    }
}

// Members are destroyed in reverse order of declaration, so the sockets close before completion_,
// declared first, releases the semaphore.
PopSession::~PopSession() = default;

bool PopSession::MakeSocket(std::unique_ptr<WinSocket>& socket) {
    try {
        socket = std::make_unique<WinSocket>(SOCK_STREAM, 0, kInitialTimeoutMs, kInitialTimeoutMs);
        return true;
    } catch (int error) {
        ReportSystemError("PopSession", __LINE__, static_cast<unsigned long>(error));
        return false;
    }
}

PopSession::CompletionNotice::~CompletionNotice() {
    if (armed_ && !completion_.Release()) {
        ReportSystemError("PopSession", __LINE__, 0);
    }
}

void PopSession::Run() {
    TallyScope tally;
    std::string mailbox;
    if (checkOnly_) {
        Check(mailbox);
    } else {
        Collect();
    }
    // An empty name_ means the run stopped before an enabled account's settings were read, so the
    // run's summary gets no line for it.
    if (!name_.empty()) {
        const AccountTally result = tally.Result();
        TheRunTallies().Record(
            accountIndex_,
            checkOnly_ ? CheckLine(name_, result, mailbox) : SummaryLine(name_, result), result);
    }
}

bool PopSession::LoadGlobal() {
    // Set before the key is opened, so it is 0 even when the Parameters key is missing.
    global_.RemoveEnvelopeFields = 0;
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) != 0) {
        return false;
    }
    LoadGlobalSettings(parameters, global_);
    parameters.Close();
    return true;
}

void PopSession::Check(std::string& mailbox) {
    EventLog log;
    if (!LoadGlobal() || !LoadAccount(log) || !MakeSocket(smtpSocket_) || !MakeSocket(popSocket_)) {
        return;
    }
    SmtpClient smtp(*smtpSocket_, global_, log);
    RoutingRules rules(account_.Routing, account_.Filter, account_.RemoveString, account_.Mapping,
                       log);
    PopDialogue dialogue(*popSocket_, smtp, global_, account_, rules, stores_,
                         platform::CurrentLayout().stateDirectory, log);
    dialogue.CheckAccount(mailbox);
    // The SMTP side is tried only after the POP3 dialogue, and quit only if it connected.
    if (smtp.ConnectSmtp()) {
        smtp.Quit();
    }
}

void PopSession::Collect() {
    EventLog log;
    if (!LoadGlobal()) {
        return;  // nothing configured: nothing to do, nothing to say
    }
    const std::string installDirectory = platform::CurrentLayout().stateDirectory;
    stores_.messageIds = RunMessageIds();
    stores_.messageIds->Open(installDirectory, std::time(nullptr), log);
    if (!LoadAccount(log)) {
        return;
    }
    const std::string storePath = AccountStorePath(installDirectory, account_);
    // A store path shared with another account stops this one before any store is adopted or
    // socket made.
    if (RunStoreSharing().Shared(storePath)) {
        LogFormat(log, kLogError,
                  "Account %s on pop server %s shares its store %s with another account, not "
                  "collected",
                  account_.Account.c_str(), account_.Server.c_str(), storePath.c_str());
        return;
    }
    RunStoreSharing().AdoptEarlierStore(installDirectory, account_);
    if (!MakeSocket(smtpSocket_)) {
        return;  // as a failed connection: nothing collected, nothing to save
    }
    SmtpClient smtp(*smtpSocket_, global_, log);
    // POP3 is opened only after SMTP connected, so no message is retrieved without a place to
    // relay it.
    if (smtp.ConnectSmtp()) {
        if (MakeSocket(popSocket_)) {
            RoutingRules rules(account_.Routing, account_.Filter, account_.RemoveString,
                               account_.Mapping, log);
            PopDialogue dialogue(*popSocket_, smtp, global_, account_, rules, stores_,
                                 installDirectory, log);
            dialogue.CollectAccount();
        }
        smtp.Quit();
    }
    // Reached whether or not either connection succeeded, once the SMTP socket was made.
    CloseSessionStores(stores_, log);
}

bool PopSession::LoadAccount(EventLog& log) {
    char path[128];
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, accountIndex_);
    RegistryKey account;
    if (account.Open(platform::kHkeyLocalMachine, path) != 0) {
        return false;
    }
    account.ReadDword(settings::kEnabled.name, account_.Enabled);
    if (account_.Enabled == 0) {
        return false;
    }
    account.ReadDword(settings::kConnectEnabled.name, account_.ConnectEnabled);
    LoadAccountSettings(account, account_);
    DecryptCredentials(global_, account_);
    name_ = AccountName(account_.Account, account_.Server);
    if (checkOnly_) {
        // Settings problems are listed only for a check; a collection goes by ServerSettingsValid
        // alone.
        for (const SettingProblem& problem : AccountProblems(accountIndex_)) {
            LogFormat(log, kLogError, "%s", ProblemLine(problem).c_str());
        }
    }
    // A server the settings do not name for sure is not guessed at: nothing
    // is connected to, not even the tickle host.
    if (!ServerSettingsValid(global_, account_, log)) {
        return false;
    }
    if (account_.ConnectEnabled != 0 && !checkOnly_) {
        Tickle(account, log);
    }
    return true;
}

void PopSession::Tickle(RegistryKey& account, EventLog& log) {
    TickleSettings tickle;
    LoadTickleSettings(account, tickle);
    // ConnectPort is optional: without one nothing is connected and the warning names the server.
    if (!tickle.ConnectPort) {
        LogFormat(log, kLogWarning, "No ConnectPort for tickling %s, tickle skipped",
                  tickle.ConnectServer.c_str());
        return;
    }
    int port = static_cast<int>(*tickle.ConnectPort);
    if (!MakeSocket(tickleSocket_)) {
        return;  // as a failed tickle: the collection goes on
    }
    try {
        tickleSocket_->SetTimeouts(global_.PopRxTimeout, global_.PopTxTimeout);
        tickleSocket_->Connect(tickle.ConnectServer, port);
        // Exactly as stored: no line end is added and nothing is read.
        tickleSocket_->SendText(tickle.ConnectMessage);
    } catch (int error) {
        // A socket error is only a warning: LoadAccount still returns true and the collection goes
        // on.
        LogFormat(log, kLogWarning, "Socket error %d tickling %s port %d", error,
                  tickle.ConnectServer.c_str(), port);
    }
}
