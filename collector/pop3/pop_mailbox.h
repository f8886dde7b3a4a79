#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "collector/pop3/dot_unstuffed_message.h"
#include "collector/relay/mailbox_source.h"
#include "collector/run/session_settings.h"
#include "collector/stores/relay_journal.h"
#include "common/outcome.h"

class EventLog;
class PopConnection;
struct SessionStores;

// POP3 commands in flight at once when the server allows it: enough RETRs
// ahead to keep a link of some tens of milliseconds busy (8 left a 20 ms
// link idle half the time), while the commands not yet answered, a few
// hundred bytes, stay far below any socket buffer: the server can never be
// stuck sending replies while the collector is stuck sending commands. What
// is on its way is held by the kernel's buffers, not by the collector.
inline constexpr std::size_t kPopWindow = 32;

// An account's POP3 mailbox, once logged in, as the relay's source. Its
// survey finds what the mailbox holds and what the store says of each
// message; then each position is kept, deleted when expired, or retrieved
// for the relay (then deleted, or recorded as left on the server). While one
// message is read, the RETRs of the next ones and the DELEs of those done
// are already on their way; replies are read in the order the commands went.
class PopMailbox final : public MailboxSource {
  public:
    // interrupted: what an interrupted session relayed. window: how many
    // commands may be in flight at once. With 1 the dialogue is one command,
    // one reply; more only when the server announced PIPELINING.
    PopMailbox(PopConnection& pop, const AccountSettings& account, SessionStores& stores,
               const RelayJournal::Entries& interrupted, EventLog& log, std::size_t window = 1);

    // STAT, UIDL, and LIST when some message may be relayed now or may have
    // been by an interrupted session (whose messages are then taken over);
    // says how many messages are to collect and to delete. False when the
    // session must end.
    bool Survey();
    // Whether the survey found a message to retrieve or to delete.
    bool AnythingToDo() const { return unread_ != 0 || expired_ != 0; }

    // kDone: listing read; kRefused: the server refused UIDL; kLost: the
    // connection was lost, or the listing ran far longer than the mailbox (a
    // server that does not stop).
    Outcome ListUniqueIds();

    // Ends early on a lost connection or a refused RETR past the messages
    // the listing named. Socket errors of the sends reach the caller.
    bool Next(MailboxMessage& message) override;
    bool Handled(const MailboxMessage& message) override;
    // Reads the replies still in flight, a message among them dropped (it
    // stays on the server).
    void End() override;

  private:
    // A command sent whose reply has not been read yet.
    struct InFlight {
        int position;
        bool retrieve;                // RETR; else DELE
        const std::string* uniqueId;  // an expired message's, forgotten once deleted
    };

    // LIST into the stores' sizes; false when the connection was lost.
    bool ListSizes();
    // False when the connection was lost.
    bool TakeOverInterruptedRun();
    // kDone: the message at position is provably the one the interrupted
    // session relayed; kRefused: not provably (another size or Message-Id, or
    // TOP refused); kLost: the connection was lost.
    Outcome IsRelayedMessage(std::size_t position, const RelayJournal::Relayed& relayed);

    // The command a position needs, if any; false when the connection was lost.
    bool SendFor(int position);
    // "DELE"; with a window of 1 its reply is read at once. False when the
    // connection was lost.
    bool Delete(int position, const std::string* uniqueId);
    bool ReceiveDeleteReply(const InFlight& command);
    // The message at position, its RETR reply read, open for the relay.
    void Open(int position, MailboxMessage& message);

    PopConnection& pop_;
    const AccountSettings& account_;
    SessionStores& stores_;
    const RelayJournal::Entries& interrupted_;
    EventLog& log_;
    std::size_t window_;
    // What the survey found.
    int messageCount_ = 0;  // from STAT, within kMostMessages: bounds the listing
    int listed_ = -1;       // unique ids the server listed; -1 without a listing
    bool uidlUsable_ = false;
    int unread_ = 0;
    int expired_ = 0;
    int positions_ = 0;  // those the pass visits: 0 to positions_ - 1
    // The pass.
    int next_ = 0;                   // the next position to send a command for
    std::deque<InFlight> inFlight_;  // oldest first
    std::optional<DotUnstuffedMessage> content_;
};
