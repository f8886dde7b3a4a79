#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "collector/pop3/dot_unstuffed_message.h"
#include "collector/relay/mailbox_source.h"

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

// A surveyed POP3 mailbox as the relay's source: each position kept, deleted
// when expired, or retrieved for the relay (then deleted, or recorded as left
// on the server). While one message is read, the RETRs of the next ones and
// the DELEs of those done are already on their way; replies are read in the
// order the commands went.
class PopMailbox final : public MailboxSource {
  public:
    // What the survey found: the positions 0 to positions - 1 are visited;
    // listed counts the unique ids of the listing (-1: no listing).
    struct Survey {
        int positions = 0;
        bool uidlUsable = false;
        int leaveDays = 0;
        int listed = -1;
    };

    // window: how many commands may be in flight at once. With 1 the
    // dialogue is one command, one reply; more only when the server
    // announced PIPELINING.
    PopMailbox(PopConnection& pop, SessionStores& stores, EventLog& log, const Survey& survey,
               std::size_t window = 1);

    // Ends early on a lost connection or a refused RETR past the `listed`
    // messages of the listing. Socket errors of the sends reach the caller.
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

    // The command a position needs, if any; false when the connection was lost.
    bool SendFor(int position);
    // "DELE"; with a window of 1 its reply is read at once. False when the
    // connection was lost.
    bool Delete(int position, const std::string* uniqueId);
    bool ReceiveDeleteReply(const InFlight& command);
    // The message at position, its RETR reply read, open for the relay.
    void Open(int position, MailboxMessage& message);

    PopConnection& pop_;
    SessionStores& stores_;
    EventLog& log_;
    Survey survey_;
    std::size_t window_;
    int next_ = 0;                   // the next position to send a command for
    std::deque<InFlight> inFlight_;  // oldest first
    std::optional<DotUnstuffedMessage> content_;
};
