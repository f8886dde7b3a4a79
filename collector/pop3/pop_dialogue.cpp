#include "collector/pop3/pop_dialogue.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_set>

#include "collector/login/login_mechanisms.h"
#include "collector/pop3/pop_capabilities.h"
#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_login.h"
#include "collector/pop3/pop_mailbox.h"
#include "collector/relay/header_reader.h"
#include "collector/relay/message_relay.h"
#include "collector/run/secure_connection.h"
#include "collector/smtp/smtp_client.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "net/connect_retries.h"
#include "net/endpoints.h"
#include "net/win_socket.h"

namespace {

// A listing line keeps at most 77 characters: a message number of up to six
// digits, a blank and a unique id of up to 70 characters.
constexpr std::size_t kLongestListingLine = 77;
// A listing may be a little off (it is then not used); one far longer than
// the mailbox would only fill memory.
constexpr std::size_t kListingSlack = 1000;
// A STAT count is the server's word only: no pass visits more positions than
// this, so that "+OK 2147483647" cannot hold a run (and with it every later
// run) for ever.
constexpr int kMostMessages = 1000000;

// The mechanism of each LoginMethod; any other value logs in not at all.
constexpr std::string_view kLoginMethods[] = {"USER", "APOP", "MSN"};

// The first unique id that the listing names a second time; null if none.
const std::string* IdListedTwice(const std::vector<std::string>& uniqueIds) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& uniqueId : uniqueIds) {
        if (!seen.insert(uniqueId).second) {
            return &uniqueId;
        }
    }
    return nullptr;
}

std::string Plural(int count) {
    return count == 1 ? "" : "s";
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
    const ServerAddress server = *ParseServer(account_.Server, &reason);
    const int port = server.port.value_or(DefaultPopPort(account_));
    storePort_ = port == DefaultPopPort(account_) ? 0 : port;
    account_.Server = server.host;  // from here on the server is named by its host alone
    const std::string host = account_.Server;
    LogFormat(log_, kLogInformation, "Connecting to pop server %s, account %s",
              HostAndPort(host, port).c_str(), account_.Account.c_str());
    port_ = port;
    return Connect(host, port, greeting_);
}

void PopDialogue::CollectAccount() {
    if (!Open()) {
        return;
    }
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
        std::optional<PopCapabilities> capabilities = AskCapabilities(pop_, log_, account_.Server);
        if (capabilities) {
            capabilities_ = *capabilities;
            std::string reply;
            if (SecureWithStls() && LogIn()) {
                pop_.SendCommand("STAT");
                if (pop_.ReadPopStatus(reply) == Outcome::kDone) {
                    int messages = 0;
                    long long octets = 0;
                    std::sscanf(reply.c_str(), "+OK %d %lld", &messages, &octets);
                    mailbox = std::to_string(messages) + " message" + Plural(messages) + ", " +
                              std::to_string(octets) + " octets";
                    pop_.SendCommand("QUIT");
                    checked = pop_.ReadPopStatus(reply) == Outcome::kDone;
                }
            }
        }
    } catch (int error) {
        LogFormat(log_, kLogError, "Socket error %d, %s", error, account_.Server.c_str());
    } catch (const std::bad_alloc&) {
        LogFormat(log_, kLogError, "Out of memory!");
    }
    Disconnect();
    return checked;
}

void PopDialogue::Disconnect() {
    try {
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
    if (!capabilities_.stls) {
        LogFormat(log_, kLogError, "STLS not offered by pop server %s, account %s not collected",
                  account_.Server.c_str(), account_.Account.c_str());
        return false;
    }
    pop_.SendCommand("STLS");
    std::string reply;
    return pop_.ReadPopStatus(reply) == Outcome::kDone &&
           SecureConnection(popSocket_, account_.Server, "pop server", global_, log_);
}

void PopDialogue::RunDialogue() {
    const std::string storePath =
        UidlStorePath(installDirectory_, account_.Account, account_.Server, storePort_);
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
        Survey survey;
        if (!SecureWithStls() || !LogIn() || !SurveyMailbox(survey)) {
            return;
        }
        MessageLoop(survey);
        pop_.SendCommand("QUIT");
        std::string reply;
        if (pop_.ReadPopStatus(reply) == Outcome::kDone) {
            // The server has applied this dialogue's deletions: the store
            // now matches the mailbox.
            stores_.quitConfirmed = true;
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
    if (account_.LoginMethod >= std::size(kLoginMethods)) {
        return true;  // no log-in at all
    }
    const LoginContext context{LoginProtocol::kPop3, account_.Server, port_, account_.Account,
                               account_.Password};
    std::unique_ptr<LoginMechanism> mechanism =
        MakeLoginMechanism(kLoginMethods[account_.LoginMethod], context);
    return mechanism != nullptr && PopLogIn(pop_, log_, *mechanism, greeting_);
}

Outcome PopDialogue::ListUniqueIds() {
    stores_.uniqueIds.clear();
    pop_.SendCommand("UIDL");
    std::string reply;
    const Outcome asked = pop_.ReadPopStatus(reply);
    if (asked != Outcome::kDone) {
        if (asked == Outcome::kRefused) {
            LogFormat(log_, kLogError,
                      "UIDL not supported, leave msgs on server option unavailable");
        }
        return asked;
    }
    std::string text;
    for (;;) {
        if (pop_.ReadWholePopLine(text, kLongestListingLine, PopConnection::kLineLimit) < 0) {
            return Outcome::kLost;
        }
        if (!text.empty() && text[0] == '.') {
            return Outcome::kDone;
        }
        if (stores_.uniqueIds.size() > static_cast<std::size_t>(messageCount_) + kListingSlack) {
            LogFormat(log_, kLogError, "UIDL listing longer than the mailbox, %s dropped",
                      account_.Server.c_str());
            return Outcome::kLost;
        }
        // The message number is not examined; the rest after the blank is the id.
        std::size_t blank = text.find_first_of(" \t");
        std::size_t id = text.find_first_not_of(" \t", blank);
        if (blank != std::string::npos && id != std::string::npos) {
            stores_.uniqueIds.push_back(text.substr(id));
        }
    }
}

bool PopDialogue::SurveyMailbox(Survey& survey) {
    pop_.SendCommand("STAT");
    std::string reply;
    if (pop_.ReadPopStatus(reply) != Outcome::kDone) {
        return false;
    }
    survey.messageCount = reply.size() > 4 ? std::atoi(reply.c_str() + 4) : 0;
    messageCount_ = std::clamp(survey.messageCount, 0, kMostMessages);
    const Outcome listed = ListUniqueIds();
    if (listed == Outcome::kLost) {
        return false;
    }
    survey.uidlUsable = listed == Outcome::kDone;
    survey.listed = survey.uidlUsable ? static_cast<int>(stores_.uniqueIds.size()) : -1;
    if (survey.uidlUsable &&
        stores_.uniqueIds.size() != static_cast<std::size_t>(survey.messageCount)) {
        LogFormat(log_, kLogError, "Incomplete UIDL list!");
        survey.uidlUsable = false;
    }
    // A server that gives two messages one id would have the second taken
    // for the first: kept unread, or deleted with it.
    if (const std::string* twice = survey.uidlUsable ? IdListedTwice(stores_.uniqueIds) : nullptr) {
        LogFormat(log_, kLogWarning,
                  "Pop server %s lists unique id %s twice, account %s collected as without UIDL",
                  account_.Server.c_str(), twice->c_str(), account_.Account.c_str());
        survey.uidlUsable = false;
    }
    // Sizes are asked for only when some message may be relayed now or may
    // have been relayed by an interrupted session.
    const bool anyNew =
        std::any_of(stores_.uniqueIds.begin(), stores_.uniqueIds.end(),
                    [&](const std::string& id) { return !stores_.uidls.count(id); });
    if (survey.uidlUsable && (anyNew || !interrupted_.relayed.empty()) &&
        (!ListSizes() || !TakeOverInterruptedRun())) {
        return false;
    }
    stores_.runStart = std::time(nullptr);
    survey.unread = survey.messageCount;
    survey.expired = 0;
    if (survey.uidlUsable) {
        survey.unread = 0;
        for (const std::string& uniqueId : stores_.uniqueIds) {
            StoreDecision decision =
                DecideMessage(stores_.uidls, uniqueId, account_.LeaveDays, stores_.runStart);
            survey.unread += decision == StoreDecision::kNew ? 1 : 0;
            // With LeaveDays 0 every position counts: the new ones go once delivered.
            survey.expired +=
                decision == StoreDecision::kExpired || account_.LeaveDays == 0 ? 1 : 0;
        }
    }
    LogFormat(log_, kLogInformation, "%d unread message%s to collect", survey.unread,
              Plural(survey.unread).c_str());
    if (survey.expired != 0 && survey.uidlUsable) {
        LogFormat(log_, kLogInformation, "%d expired message%s to delete", survey.expired,
                  Plural(survey.expired).c_str());
    }
    return true;
}

bool PopDialogue::ListSizes() {
    stores_.sizes.assign(stores_.uniqueIds.size(), -1);
    pop_.SendCommand("LIST");
    std::string reply;
    const Outcome asked = pop_.ReadPopStatus(reply);
    if (asked != Outcome::kDone) {
        // Sizes unknown: nothing relayed now can be proven later.
        return asked == Outcome::kRefused;
    }
    std::string text;
    for (std::size_t lines = 0;; ++lines) {
        if (pop_.ReadWholePopLine(text, kLongestListingLine, PopConnection::kLineLimit) < 0) {
            return false;
        }
        if (!text.empty() && text[0] == '.') {
            return true;
        }
        if (lines > static_cast<std::size_t>(messageCount_) + kListingSlack) {
            LogFormat(log_, kLogError, "LIST listing longer than the mailbox, %s dropped",
                      account_.Server.c_str());
            return false;
        }
        char* end = nullptr;
        const long number = std::strtol(text.c_str(), &end, 10);
        const long long size = std::strtoll(end, &end, 10);
        if (number >= 1 && static_cast<std::size_t>(number) <= stores_.sizes.size() && size >= 0 &&
            (*end == '\0' || *end == ' ')) {
            stores_.sizes[static_cast<std::size_t>(number - 1)] = size;
        }
    }
}

// The messages an interrupted session relayed that are still on the server
// are handled as relayed: recorded in the UIDL store with the time they were
// relayed, so the rules of the store delete them now or when they expire.
// A message under such a unique id counts as the relayed one only when its
// size and its Message-Id say so; any other is collected as new.
bool PopDialogue::TakeOverInterruptedRun() {
    int recovered = 0;
    int renewed = 0;
    for (std::size_t position = 0; position < stores_.uniqueIds.size(); ++position) {
        const std::string& uniqueId = stores_.uniqueIds[position];
        auto relayed = interrupted_.relayed.find(uniqueId);
        if (relayed == interrupted_.relayed.end() || stores_.uidls.count(uniqueId) != 0) {
            continue;
        }
        const Outcome same = IsRelayedMessage(position, relayed->second);
        if (same == Outcome::kLost) {
            return false;
        }
        if (same == Outcome::kRefused) {
            ++renewed;
            continue;
        }
        stores_.uidls[uniqueId] = relayed->second.time;
        ++recovered;
    }
    if (recovered != 0) {
        LogFormat(log_, kLogInformation,
                  "%d message%s relayed by an interrupted run, not relayed again", recovered,
                  Plural(recovered).c_str());
    }
    if (renewed != 0) {
        LogFormat(log_, kLogInformation,
                  "%d message%s under a unique id an interrupted run relayed not the same, "
                  "collected as new",
                  renewed, Plural(renewed).c_str());
    }
    return true;
}

Outcome PopDialogue::IsRelayedMessage(std::size_t position, const RelayJournal::Relayed& relayed) {
    const std::optional<std::uint64_t> size = stores_.SizeOf(position);
    if (!size || *size != relayed.size) {
        return Outcome::kRefused;
    }
    if (relayed.messageId.empty()) {
        return Outcome::kDone;
    }
    pop_.SendCommand("TOP " + std::to_string(position + 1) + " 0");
    std::string reply;
    const Outcome asked = pop_.ReadPopStatus(reply);
    if (asked != Outcome::kDone) {
        return asked;
    }
    DotUnstuffedMessage header(pop_);
    HeaderReader reader(header);
    std::string line;
    std::string messageId;
    HeaderReader::Result result;
    while ((result = reader.NextHeaderLine(line)) == HeaderReader::Result::kLine) {
        if (messageId.empty()) {
            messageId = MessageIdOf(line);
        }
    }
    if (result == HeaderReader::Result::kFailed ||
        (result != HeaderReader::Result::kEndOfMessage && !reader.SkipRest())) {
        return Outcome::kLost;
    }
    return messageId == relayed.messageId ? Outcome::kDone : Outcome::kRefused;
}

void PopDialogue::MessageLoop(const Survey& survey) {
    if (survey.unread == 0 && survey.expired == 0) {
        return;
    }
    long positions = messageCount_;
    if (account_.MaxMessages != 0) {
        positions = std::min(positions, static_cast<long>(account_.MaxMessages));
    }
    PopMailbox mailbox(
        pop_, stores_, log_,
        {static_cast<int>(positions), survey.uidlUsable, account_.LeaveDays, survey.listed},
        capabilities_.pipelining ? kPopWindow : 1);
    MessageRelay(mailbox, smtp_, global_, rules_, stores_, log_).Run();
}
