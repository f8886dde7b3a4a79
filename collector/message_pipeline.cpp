/*
 * Moves one POP3 message at a time to the SMTP server and decides whether it is left on the POP3
 * server, deleted there, or recorded. ProcessMessage consults the UIDL store and either does
 * nothing, deletes an expired message, or hands a new one to CollectMessage. That method retrieves
 * the message and reads its header through HeaderReader while Examine picks out Message-Id, From,
 * Reply-To and routing fields. It then sends MAIL FROM, the recipients and DATA, and streams the
 * body. RecordHandled notes the message id and either keeps the message under its UIDL or deletes
 * it. False marks a lost connection or a failed step, and true is returned also for messages left
 * undelivered.
 */
#include "collector/message_pipeline.h"

#include <strings.h>

#include "collector/address_parsing.h"
#include "collector/header_reader.h"
#include "collector/pop_connection.h"
#include "collector/smtp_client.h"
#include "collector/win_socket.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"

namespace {

// Longer Message-Id values are cut to this length before they are stored.
constexpr std::size_t kLongestMessageId = 128;

bool StartsWithIgnoringCase(const std::string& line, const char* prefix, std::size_t length) {
    return strncasecmp(line.c_str(), prefix, length) == 0;
}

// Seconds since the epoch, narrowed to 32 bits, as stored in the UIDL and message-id maps.
std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

// Fields start from DefaultMailbox and DefaultSender. fromFlag is true only when a From line gave
// a valid address.
struct MessagePipeline::Header {
    std::string defaultMailbox;
    std::string sender;
    bool fromFlag = false;
    std::string replyTo;
    std::string messageId;
    RecipientState recipients;
};

MessagePipeline::MessagePipeline(PopConnection& pop, SmtpClient& smtp, WinSocket& smtpSocket,
                                 const GlobalSettings& settings, const RoutingRules& rules,
                                 SessionStores& stores, EventLog& log)
    : pop_(pop),
      smtp_(smtp),
      smtpSocket_(smtpSocket),
      settings_(settings),
      rules_(rules),
      stores_(stores),
      log_(log) {}

// position is zero-based, and the POP3 message number is position + 1. uniqueIds must hold an
// entry at position whenever uidlUsable is true.
bool MessagePipeline::ProcessMessage(int position, bool uidlUsable, int leaveDays) {
    if (uidlUsable) {
        const std::string& uniqueId = stores_.uniqueIds[static_cast<std::size_t>(position)];
        switch (DecideMessage(stores_.uidls, uniqueId, leaveDays, stores_.runStart)) {
            case StoreDecision::kKept:
                return true;
            case StoreDecision::kExpired:
                return DeleteMessage(position + 1, &uniqueId);
            case StoreDecision::kNew:
                break;
        }
    }
    return CollectMessage(position, uidlUsable, leaveDays);
}

// A refused DELE is only logged and still counts as success; false comes only when the connection
// is lost. uniqueId is null when the message is not tracked in the UIDL store.
bool MessagePipeline::DeleteMessage(int number, const std::string* uniqueId) {
    std::string command = "DELE " + std::to_string(number);
    pop_.SendCommand(command);
    std::string reply;
    bool lost = false;
    if (pop_.ReadPopStatus(reply, lost)) {
        if (uniqueId != nullptr) {
            stores_.uidls.erase(*uniqueId);
        }
        return true;
    }
    if (lost) {
        return false;
    }
    LogFormat(log_, kLogError, "DELE %d failed", number);
    return true;
}

// The registry is read on every message. When the key cannot be opened, "postmaster" is used.
std::string MessagePipeline::DefaultMailbox() const {
    std::string mailbox = "postmaster";
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0) {
        parameters.ReadString("DefaultMailbox", mailbox);
    }
    return mailbox;
}

// Only the first Message-Id is kept, while later From and Reply-To lines replace earlier ones.
// Every line goes to the routing rules.
void MessagePipeline::Examine(const std::string& line, Header& header) {
    if (header.messageId.empty() && StartsWithIgnoringCase(line, "Message-Id:", 11)) {
        // The character right after the colon is passed over, whatever it is.
        std::size_t start = std::min<std::size_t>(12, line.size());
        // Example: for "Message-Id: <a@b>\r\n", start 12 skips the blank after the colon and end
        // stops at "\r", giving "<a@b>". An all-blank value yields npos, which is clamped to an
        // empty id.
        start = std::min(line.find_first_not_of(" \t", start), line.size());
        std::size_t end = std::min(line.find_first_of("\r\n", start), line.size());
        header.messageId = line.substr(start, std::min(end - start, kLongestMessageId));
    }
    if (StartsWithIgnoringCase(line, "From:", 5)) {
        header.sender = ParseAddress(std::string_view(line).substr(5), log_);
        header.fromFlag = IsValidAddress(header.sender, "'From' ", log_);
        if (!header.fromFlag) {
            header.sender.clear();
        }
    }
    if (StartsWithIgnoringCase(line, "Reply-To:", 9)) {
        header.replyTo = ParseAddress(std::string_view(line).substr(9), log_);
        if (!IsValidAddress(header.replyTo, "'Reply-To' ", log_)) {
            header.replyTo.clear();
        }
    }
    rules_.ScanRoutingField(line, header.defaultMailbox, header.recipients);
}

bool MessagePipeline::SendEnvelopeSender(const std::string& sender) {
    std::string reply;
    // The message's sender is tried first, then DefaultSender. Anything but 250 moves on to the
    // next, so false means both were refused.
    for (const std::string* candidate : {&sender, &settings_.DefaultSender}) {
        smtpSocket_.SendText("MAIL FROM: <" + *candidate + ">\r\n");
        LogFormat(log_, kLogSmtpExchange, "> MAIL FROM:<%s>", candidate->c_str());
        if (smtp_.ReadSmtpReply(reply) == 250) {
            return true;
        }
    }
    LogFormat(log_, kLogInformation, "dbg: MAIL FROM failed, exiting");
    return false;
}

bool MessagePipeline::SendRecipients(Header& header, bool* temporaryRefusal) {
    RecipientState& state = header.recipients;
    // With no separate addresses, recipientText is sent as one recipient. Otherwise each address
    // is sent and recipientText is rebuilt as a comma list for the delivery log line.
    if (state.recipients.empty()) {
        bool accepted = smtp_.SendRecipient(state.recipientText, header.defaultMailbox, rules_);
        *temporaryRefusal = !accepted && smtp_.LastRefusalWasTemporary();
        return accepted;
    }
    bool anyAccepted = false;
    bool anyTemporary = false;
    state.recipientText.clear();
    for (const std::string& address : state.recipients) {
        if (smtp_.SendRecipient(address, header.defaultMailbox, rules_)) {
            anyAccepted = true;
        } else if (smtp_.LastRefusalWasTemporary()) {
            anyTemporary = true;
        }
        state.recipientText += (state.recipientText.empty() ? "" : ", ") + address;
    }
    *temporaryRefusal = !anyAccepted && anyTemporary;
    return anyAccepted;
}

// The body is read to the end even when skipping, which keeps the POP3 stream in step for the next
// command.
bool MessagePipeline::RelayBody(HeaderReader& reader, bool skip) {
    std::string piece;
    for (;;) {
        HeaderReader::Result result = reader.NextBodyPiece(piece);
        if (result == HeaderReader::Result::kFailed) {
            return false;
        }
        if (!skip) {
            smtpSocket_.Write(piece);
        }
        if (result == HeaderReader::Result::kEndOfMessage) {
            return true;
        }
    }
}

bool MessagePipeline::CollectMessage(int position, bool uidlUsable, int leaveDays) {
    const int number = position + 1;
    std::string reply;
    bool lost = false;
    pop_.SendCommand("RETR " + std::to_string(number));
    if (!pop_.ReadPopStatus(reply, lost)) {
        // A refused RETR on a live connection skips only this message.
        return !lost;
    }
    Header header;
    header.defaultMailbox = DefaultMailbox();
    header.sender = settings_.DefaultSender;

    HeaderReader reader(pop_);
    std::string headerBlock;
    std::string line;
    HeaderReader::Result result;
    while ((result = reader.NextHeaderLine(line)) == HeaderReader::Result::kLine) {
        headerBlock += line;
        Examine(line, header);
    }
    if (result == HeaderReader::Result::kFailed) {
        return false;
    }
    // HeaderReader reported the header as too long.
    if (result == HeaderReader::Result::kTooLong) {
        // Not relayed and not deleted: read past it and go on with the next.
        LogFormat(log_, kLogError, "Header of message %d too long, left on the server", number);
        return RelayBody(reader, true);
    }
    // The message ended within its header, so there is no body to relay, and StartData writes the
    // ending dot itself.
    const bool endedInHeader = result == HeaderReader::Result::kEndOfMessage;
    // Reply-To stands in for the sender only when From gave no valid address.
    if (!header.replyTo.empty() && !header.fromFlag) {
        header.sender = header.replyTo;
    }

    if (!smtp_.ResetSmtp()) {
        return false;
    }
    bool skip = false;
    // A duplicate is found only under To/Cc routing with UniqueIdFilter set. A skipped message
    // still goes through RecordHandled, so it is recorded or deleted like a delivered one.
    if (header.recipients.fromToCc) {
        LogFormat(log_, kLogInformation, "Using To/Cc routing");
        if (settings_.UniqueIdFilter != 0 && !header.messageId.empty() &&
            stores_.messageIds.count(header.messageId) != 0) {
            LogFormat(log_, kLogInformation, "Message %s already processed, skipping",
                      header.messageId.c_str());
            skip = true;
        }
    }
    if (!skip && !SendEnvelopeSender(header.sender)) {
        return false;
    }
    bool temporaryRefusal = false;  // every recipient refused, some only for now
    // When every recipient is refused and none of them only for now, the message is drained and
    // then recorded or deleted as handled.
    if (!skip && !SendRecipients(header, &temporaryRefusal)) {
        skip = true;
    }
    const bool dataRefused = !skip && !StartData(headerBlock, endedInHeader);
    skip = skip || dataRefused;
    if (!endedInHeader && !RelayBody(reader, skip)) {
        return false;
    }
    // The final reply is read only if the body was sent.
    if (!skip && smtp_.ReadSmtpReply(reply) != 250) {
        return true;  // not taken: the message stays on the server
    }
    if (dataRefused) {
        return true;
    }
    if (temporaryRefusal) {
        // Every recipient was refused, some only for now: a later run may
        // deliver it, so it is neither deleted nor recorded.
        LogFormat(log_, kLogError, "Recipients of message %d refused for now, left on the server",
                  number);
        return true;
    }
    // Reached after delivery, after a duplicate skip, or after a permanent refusal of every
    // recipient.
    if (!RecordHandled(position, uidlUsable, leaveDays, header.messageId)) {
        return false;
    }
    if (!skip) {
        LogFormat(log_, kLogInformation, "Message delivered to %s",
                  header.recipients.recipientText.c_str());
    }
    return true;
}

// The server must answer 354. The blank line separates the header from the body, and a message
// without a body is ended here with ".".
bool MessagePipeline::StartData(const std::string& headerBlock, bool endedInHeader) {
    std::string reply;
    smtpSocket_.SendText("DATA\r\n");
    LogFormat(log_, kLogSmtpExchange, "> DATA");
    if (smtp_.ReadSmtpReply(reply) != 354) {
        return false;
    }
    smtpSocket_.Write(headerBlock);
    smtpSocket_.Write("\r\n");
    if (endedInHeader) {
        smtpSocket_.Write(".\r\n");
    }
    return true;
}

// The message id is recorded without replacing an earlier time. With UIDLs and a nonzero
// leaveDays, the message stays and gets its handled time, so a later DecideMessage can expire it.
// Otherwise it is deleted now.
bool MessagePipeline::RecordHandled(int position, bool uidlUsable, int leaveDays,
                                    const std::string& messageId) {
    if (!messageId.empty()) {
        stores_.messageIds.emplace(messageId, Now());
    }
    if (uidlUsable && leaveDays != 0) {
        stores_.uidls[stores_.uniqueIds[static_cast<std::size_t>(position)]] = Now();
        return true;  // it stays on the server
    }
    return DeleteMessage(position + 1, nullptr);
}
