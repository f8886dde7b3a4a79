#include "collector/pop3/pop_mailbox.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <unordered_set>

#include "collector/pop3/pop_connection.h"
#include "collector/relay/header_reader.h"
#include "collector/run/account_tally.h"
#include "collector/stores/session_stores.h"
#include "common/event_log.h"
#include "common/plural.h"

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

}  // namespace

PopMailbox::PopMailbox(PopConnection& pop, const AccountSettings& account, SessionStores& stores,
                       const RelayJournal::Entries& interrupted, EventLog& log, std::size_t window)
    : pop_(pop),
      account_(account),
      stores_(stores),
      interrupted_(interrupted),
      log_(log),
      window_(std::max<std::size_t>(window, 1)) {}

Outcome PopMailbox::ListUniqueIds() {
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

bool PopMailbox::Survey() {
    pop_.SendCommand("STAT");
    std::string reply;
    if (pop_.ReadPopStatus(reply) != Outcome::kDone) {
        return false;
    }
    const int count = reply.size() > 4 ? std::atoi(reply.c_str() + 4) : 0;
    messageCount_ = std::clamp(count, 0, kMostMessages);
    const Outcome listed = ListUniqueIds();
    if (listed == Outcome::kLost) {
        return false;
    }
    uidlUsable_ = listed == Outcome::kDone;
    listed_ = uidlUsable_ ? static_cast<int>(stores_.uniqueIds.size()) : -1;
    if (uidlUsable_ && stores_.uniqueIds.size() != static_cast<std::size_t>(count)) {
        LogFormat(log_, kLogError, "Incomplete UIDL list!");
        uidlUsable_ = false;
    }
    // A server that gives two messages one id would have the second taken
    // for the first: kept unread, or deleted with it.
    if (const std::string* twice = uidlUsable_ ? IdListedTwice(stores_.uniqueIds) : nullptr) {
        LogFormat(log_, kLogWarning,
                  "Pop server %s lists unique id %s twice, account %s collected as without UIDL",
                  account_.Server.c_str(), twice->c_str(), account_.Account.c_str());
        uidlUsable_ = false;
    }
    // Sizes are asked for only when some message may be relayed now or may
    // have been relayed by an interrupted session.
    const bool anyNew =
        std::any_of(stores_.uniqueIds.begin(), stores_.uniqueIds.end(),
                    [&](const std::string& id) { return !stores_.uidls.count(id); });
    if (uidlUsable_ && (anyNew || !interrupted_.relayed.empty()) &&
        (!ListSizes() || !TakeOverInterruptedRun())) {
        return false;
    }
    stores_.runStart = std::time(nullptr);
    unread_ = count;
    expired_ = 0;
    if (uidlUsable_) {
        unread_ = 0;
        for (const std::string& uniqueId : stores_.uniqueIds) {
            StoreDecision decision =
                DecideMessage(stores_.uidls, uniqueId, account_.LeaveDays, stores_.runStart);
            unread_ += decision == StoreDecision::kNew ? 1 : 0;
            // With LeaveDays 0 every position counts: the new ones go once delivered.
            expired_ += decision == StoreDecision::kExpired || account_.LeaveDays == 0 ? 1 : 0;
        }
    }
    positions_ = account_.MaxMessages == 0
                     ? messageCount_
                     : static_cast<int>(std::min<long>(messageCount_, account_.MaxMessages));
    LogFormat(log_, kLogInformation, "%d unread message%s to collect", unread_,
              Plural(unread_).c_str());
    if (expired_ != 0 && uidlUsable_) {
        LogFormat(log_, kLogInformation, "%d expired message%s to delete", expired_,
                  Plural(expired_).c_str());
    }
    return true;
}

bool PopMailbox::ListSizes() {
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
bool PopMailbox::TakeOverInterruptedRun() {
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

Outcome PopMailbox::IsRelayedMessage(std::size_t position, const RelayJournal::Relayed& relayed) {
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

bool PopMailbox::Next(MailboxMessage& message) {
    for (;;) {
        while (inFlight_.size() < window_ && next_ < positions_) {
            if (!SendFor(next_++)) {
                return false;
            }
        }
        pop_.Flush();
        if (inFlight_.empty()) {
            return false;
        }
        const InFlight oldest = inFlight_.front();
        inFlight_.pop_front();
        if (!oldest.retrieve) {
            if (!ReceiveDeleteReply(oldest)) {
                return false;
            }
            continue;
        }
        std::string reply;
        const Outcome retrieved = pop_.ReadPopStatus(reply);
        if (retrieved == Outcome::kDone) {
            Open(oldest.position, message);
            return true;
        }
        // Past the messages the listing named, a refused RETR means that
        // STAT promised more than the mailbox holds.
        if (retrieved == Outcome::kLost || (listed_ >= 0 && oldest.position >= listed_)) {
            return false;
        }
    }
}

void PopMailbox::Open(int position, MailboxMessage& message) {
    const std::size_t index = static_cast<std::size_t>(position);
    message.number = position + 1;
    message.uniqueId = uidlUsable_ ? stores_.uniqueIds[index] : std::string();
    message.size = stores_.SizeOf(index);
    message.content = &content_.emplace(pop_);
}

bool PopMailbox::SendFor(int position) {
    if (uidlUsable_) {
        const std::string& uniqueId = stores_.uniqueIds[static_cast<std::size_t>(position)];
        switch (DecideMessage(stores_.uidls, uniqueId, account_.LeaveDays, stores_.runStart)) {
            case StoreDecision::kKept:
                return true;
            case StoreDecision::kExpired:
                return Delete(position, &uniqueId);
            case StoreDecision::kNew:
                break;
        }
    }
    pop_.QueueCommand("RETR " + std::to_string(position + 1));
    inFlight_.push_back({position, true, nullptr});
    return true;
}

bool PopMailbox::Handled(const MailboxMessage& message) {
    const int position = message.number - 1;
    if (uidlUsable_ && account_.LeaveDays != 0) {
        stores_.uidls[stores_.uniqueIds[static_cast<std::size_t>(position)]] =
            static_cast<std::uint32_t>(std::time(nullptr));
        CountLeft();
        return true;  // it stays on the server
    }
    return Delete(position, nullptr);
}

bool PopMailbox::Delete(int position, const std::string* uniqueId) {
    pop_.QueueCommand("DELE " + std::to_string(position + 1));
    inFlight_.push_back({position, false, uniqueId});
    if (window_ > 1) {
        return true;  // its reply comes in turn
    }
    pop_.Flush();
    const InFlight command = inFlight_.front();
    inFlight_.pop_front();
    return ReceiveDeleteReply(command);
}

bool PopMailbox::ReceiveDeleteReply(const InFlight& command) {
    std::string reply;
    const Outcome deleted = pop_.ReadPopStatus(reply);
    if (deleted == Outcome::kDone) {
        if (command.uniqueId != nullptr) {
            stores_.uidls.erase(*command.uniqueId);
        }
        return true;
    }
    if (deleted == Outcome::kLost) {
        return false;
    }
    LogFormat(log_, kLogError, "DELE %d failed", command.position + 1);
    return true;
}

void PopMailbox::End() {
    while (!inFlight_.empty() && !pop_.Lost()) {
        const InFlight oldest = inFlight_.front();
        inFlight_.pop_front();
        if (oldest.retrieve) {
            std::string reply;
            if (pop_.ReadPopStatus(reply) == Outcome::kDone) {
                DotUnstuffedMessage(pop_).SkipRest();
            }
        } else {
            ReceiveDeleteReply(oldest);
        }
    }
    inFlight_.clear();
}
