#pragma once

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "collector/relay/routing_rules.h"
#include "collector/run/session_settings.h"
#include "collector/stores/session_stores.h"

class EventLog;
class PopConnection;
class SmtpClient;
class HeaderReader;

// Takes one message from the POP3 mailbox to the SMTP server: keeps or
// deletes one collected earlier, or retrieves it, finds its sender and
// recipients in the header and relays it while reading, then deletes it or
// records it as left on the server.
class MessagePipeline {
  public:
    // window: how many POP3 commands may be in flight at once. With 1 the
    // dialogue is one command, one reply; more only when the server
    // announced PIPELINING.
    MessagePipeline(PopConnection& pop, SmtpClient& smtp, const GlobalSettings& settings,
                    const RoutingRules& rules, SessionStores& stores, EventLog& log,
                    std::size_t window = 1);

    // The positions 0 to positions - 1 in order: each kept, deleted when
    // expired, or retrieved and relayed (then deleted, or recorded as left).
    // While one message is relayed, the RETRs of the next ones and the DELEs
    // of those done are already on their way; replies are read in the order
    // the commands went. Ends early on a lost connection, a refused RSET or
    // sender, or a refused RETR past the `listed` messages of the listing
    // (-1: no listing); the replies still in flight are then read first, a
    // message among them dropped (it stays on the server). Socket errors of
    // the sends and of the SMTP side reach the caller.
    void Run(int positions, bool uidlUsable, int leaveDays, int listed);

  private:
    struct Header;
    // A command sent whose reply has not been read yet.
    struct InFlight {
        int position;
        bool retrieve;                // RETR; else DELE
        const std::string* uniqueId;  // an expired message's, forgotten once deleted
    };

    // The command a position needs, if any; false when the connection was lost.
    bool SendFor(int position, bool uidlUsable, int leaveDays);
    // "DELE"; with a window of 1 its reply is read at once. False when the
    // connection was lost.
    bool Delete(int position, const std::string* uniqueId);
    bool ReceiveDeleteReply(const InFlight& command);
    // The RETR reply and the message: relayed, or dropped when it was
    // handled since the command went out. False ends the message loop.
    bool ReceiveMessage(int position, bool uidlUsable, int leaveDays);
    // Reads the replies still in flight.
    void Drain();
    void Examine(const std::string& line, Header& header);
    // Where SendRecipients will address the message, in its order: with
    // SMTP pipelining the envelope goes out ahead, with the RSET.
    std::vector<std::string> RecipientTargets(const Header& header) const;
    // False when no recipient was accepted; temporaryRefusal then tells
    // whether some refusal was for now only.
    bool SendRecipients(Header& header, bool* temporaryRefusal);
    bool RelayBody(HeaderReader& reader);
    // The SMTP transaction of a message whose header has been read; false
    // when the message loop must end. Reads the whole message in any case.
    bool Transfer(int position, bool uidlUsable, int leaveDays, HeaderReader& reader,
                  Header& header, const std::string& headerBlock);
    // Logs that the server did not take message number; it stays.
    void ReportNotTaken(int number, const Header& header);
    // The message is handled: its Message-Id remembered, and it is deleted
    // or recorded as left on the server. False when the connection was lost.
    bool RecordHandled(int position, bool uidlUsable, int leaveDays, const std::string& messageId);
    std::string DefaultMailbox() const;

    PopConnection& pop_;
    SmtpClient& smtp_;
    const GlobalSettings& settings_;
    const RoutingRules& rules_;
    SessionStores& stores_;
    EventLog& log_;
    std::size_t window_;
    std::deque<InFlight> inFlight_;  // oldest first
    bool retrieveRefused_ = false;   // the last RETR was refused
};
