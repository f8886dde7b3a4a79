#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "collector/relay/mailbox_source.h"
#include "collector/relay/routing_rules.h"
#include "collector/run/session_settings.h"
#include "collector/stores/session_stores.h"

class EventLog;
class SmtpClient;
class HeaderReader;

// Takes the messages of a mailbox source to the SMTP server, one by one:
// finds each one's sender and recipients in its header and relays it while
// reading, records it in the journal, then tells the source it is handled.
class MessageRelay {
  public:
    MessageRelay(MailboxSource& source, SmtpClient& smtp, const GlobalSettings& settings,
                 const RoutingRules& rules, SessionStores& stores, EventLog& log);

    // Every message the source gives, in its order. Ends early on a lost
    // connection or a refused RSET or sender; the source then ends its pass.
    // Socket errors of the SMTP side (and of the source's sends) reach the
    // caller.
    void Run();

  private:
    struct Header;

    // False ends the pass.
    bool Relay(const MailboxMessage& message);
    void Examine(const std::string& line, Header& header);
    // Where SendRecipients will address the message, in its order: with
    // SMTP pipelining the envelope goes out ahead, with the RSET.
    std::vector<std::string> RecipientTargets(const Header& header) const;
    // False when no recipient was accepted; temporaryRefusal then tells
    // whether some refusal was for now only.
    bool SendRecipients(Header& header, bool* temporaryRefusal);
    bool RelayBody(HeaderReader& reader);
    // The SMTP transaction of a message whose header has been read; false
    // when the pass must end. Reads the whole message in any case.
    bool Transfer(const MailboxMessage& message, HeaderReader& reader, Header& header,
                  const std::string& headerBlock);
    // Logs that the server did not take message number; it stays.
    void ReportNotTaken(int number, const Header& header);
    // The message is handled: its Message-Id remembered, and the source told.
    // False when the connection was lost.
    bool RecordHandled(const MailboxMessage& message, const std::string& messageId);
    std::string DefaultMailbox() const;

    MailboxSource& source_;
    SmtpClient& smtp_;
    const GlobalSettings& settings_;
    const RoutingRules& rules_;
    SessionStores& stores_;
    EventLog& log_;
};
