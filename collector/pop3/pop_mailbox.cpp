#include "collector/pop3/pop_mailbox.h"

#include <algorithm>
#include <ctime>

#include "collector/pop3/pop_connection.h"
#include "collector/run/account_tally.h"
#include "collector/stores/session_stores.h"
#include "common/event_log.h"

PopMailbox::PopMailbox(PopConnection& pop, SessionStores& stores, EventLog& log,
                       const Survey& survey, std::size_t window)
    : pop_(pop),
      stores_(stores),
      log_(log),
      survey_(survey),
      window_(std::max<std::size_t>(window, 1)) {}

bool PopMailbox::Next(MailboxMessage& message) {
    for (;;) {
        while (inFlight_.size() < window_ && next_ < survey_.positions) {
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
        if (retrieved == Outcome::kLost ||
            (survey_.listed >= 0 && oldest.position >= survey_.listed)) {
            return false;
        }
    }
}

void PopMailbox::Open(int position, MailboxMessage& message) {
    const std::size_t index = static_cast<std::size_t>(position);
    message.number = position + 1;
    message.uniqueId = survey_.uidlUsable ? stores_.uniqueIds[index] : std::string();
    message.size = stores_.SizeOf(index);
    message.content = &content_.emplace(pop_);
}

bool PopMailbox::SendFor(int position) {
    if (survey_.uidlUsable) {
        const std::string& uniqueId = stores_.uniqueIds[static_cast<std::size_t>(position)];
        switch (DecideMessage(stores_.uidls, uniqueId, survey_.leaveDays, stores_.runStart)) {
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
    if (survey_.uidlUsable && survey_.leaveDays != 0) {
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
