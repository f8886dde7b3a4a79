#include "collector/pop3/pop_session.h"

#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "collector/pop3/pop_dialogue.h"
#include "collector/relay/routing_rules.h"
#include "collector/run/account_tally.h"
#include "collector/run/run_tallies.h"
#include "collector/smtp/smtp_client.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/install_layout.h"

namespace {

constexpr unsigned kInitialTimeoutMs = 60000;

}  // namespace

PopSession::PopSession(int accountIndex, platform::CountingSemaphore& completion)
    : completion_(completion), accountIndex_(accountIndex) {
    completion_.Arm(true);  // before a worker can take it
    if (!Enqueue(this)) {
        completion_.Arm(false);
        throw std::bad_alloc();
    }
}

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
    Collect();
    if (!name_.empty()) {
        TheRunTallies().Record(accountIndex_, name_, tally.Result());
    }
}

void PopSession::Collect() {
    global_.RemoveEnvelopeFields = 0;
    EventLog log;
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) != 0) {
        return;  // nothing configured: nothing to do, nothing to say
    }
    LoadGlobalSettings(parameters, global_);
    parameters.Close();
    const std::string installDirectory = platform::CurrentLayout().stateDirectory;
    stores_.messageIds = RunMessageIds();
    stores_.messageIds->Open(installDirectory, std::time(nullptr), log);
    if (!LoadAccount(log)) {
        return;
    }
    const std::string storePath = AccountStorePath(installDirectory, account_);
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
    CloseSessionStores(stores_, log);
}

bool PopSession::LoadAccount(EventLog& log) {
    char path[128];
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, accountIndex_);
    RegistryKey account;
    if (account.Open(platform::kHkeyLocalMachine, path) != 0) {
        return false;
    }
    account.ReadDword("Enabled", account_.Enabled);
    if (account_.Enabled == 0) {
        return false;
    }
    account.ReadDword("ConnectEnabled", account_.ConnectEnabled);
    LoadAccountSettings(account, account_);
    DecryptCredentials(global_, account_);
    name_ = AccountName(account_.Account, account_.Server);
    // A server the settings do not name for sure is not guessed at: nothing
    // is connected to, not even the tickle host.
    if (!ServerSettingsValid(global_, account_, log)) {
        return false;
    }
    if (account_.ConnectEnabled != 0) {
        Tickle(account, log);
    }
    return true;
}

void PopSession::Tickle(RegistryKey& account, EventLog& log) {
    TickleSettings tickle;
    LoadTickleSettings(account, tickle);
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
        LogFormat(log, kLogWarning, "Socket error %d tickling %s port %d", error,
                  tickle.ConnectServer.c_str(), port);
    }
}
