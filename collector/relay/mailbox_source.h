#pragma once

#include <cstdint>
#include <optional>
#include <string>

class MessageStream;

// One message of a mailbox, opened by its source for the relay.
struct MailboxMessage {
    int number = 0;                     // as the mailbox counts them, from 1
    std::string uniqueId;               // empty when the mailbox has none usable
    std::optional<std::uint64_t> size;  // as the mailbox gave it, when known
    MessageStream* content = nullptr;   // read to its end before the next is asked for
};

// Where the relay takes its messages from: a mailbox on some server, logged
// in to and surveyed (each source in its protocol's way) before the relay
// takes it. The source chooses which messages to fetch, and in what order
// the commands for them go; once the relay is done with one, whether it is
// deleted or kept.
class MailboxSource {
  public:
    virtual ~MailboxSource() = default;

    // The next message to relay, open at its start; false when the pass is
    // over: nothing left, the connection lost, or the mailbox found to hold
    // less than it said.
    virtual bool Next(MailboxMessage& message) = 0;

    // The message has been relayed, or never will be: deleted, or kept and
    // remembered as collected. False when the connection was lost.
    virtual bool Handled(const MailboxMessage& message) = 0;

    // The pass ends: what is still under way is read and dropped.
    virtual void End() = 0;
};
