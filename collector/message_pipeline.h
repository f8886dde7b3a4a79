#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "collector/routing_rules.h"
#include "collector/session_settings.h"
#include "collector/session_stores.h"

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
    MessagePipeline(PopConnection& pop, SmtpClient& smtp, const GlobalSettings& settings,
                    const RoutingRules& rules, SessionStores& stores, EventLog& log);

    // False ends the message loop (a lost connection, a refused RSET or
    // sender); socket errors of the sends and SMTP replies reach the caller.
    bool ProcessMessage(int position, bool uidlUsable, int leaveDays);

    // Whether the server refused the last RETR.
    bool RetrieveRefused() const { return retrieveRefused_; }

  private:
    struct Header;

    bool CollectMessage(int position, bool uidlUsable, int leaveDays);
    // "DELE"; false when the connection was lost.
    bool DeleteMessage(int number, const std::string* uniqueId);
    void Examine(const std::string& line, Header& header);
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
    bool retrieveRefused_ = false;
};
