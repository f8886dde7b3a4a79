#include "collector/relay/message_relay.h"

#include "collector/relay/address_parsing.h"
#include "collector/relay/header_reader.h"
#include "collector/run/account_tally.h"
#include "collector/smtp/smtp_client.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "settings/settings_schema.h"

namespace {

std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

struct MessageRelay::Header {
    std::string defaultMailbox;
    std::string sender;
    bool fromFlag = false;
    std::string replyTo;
    std::string messageId;
    RecipientState recipients;
};

MessageRelay::MessageRelay(MailboxSource& source, SmtpClient& smtp, const GlobalSettings& settings,
                           const RoutingRules& rules, SessionStores& stores, EventLog& log)
    : source_(source),
      smtp_(smtp),
      settings_(settings),
      rules_(rules),
      stores_(stores),
      log_(log) {}

void MessageRelay::Run() {
    MailboxMessage message;
    while (source_.Next(message) && Relay(message)) {
    }
    source_.End();
}

std::string MessageRelay::DefaultMailbox() const {
    std::string mailbox = settings::kDefaultMailbox.Text();
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0) {
        parameters.ReadString(settings::kDefaultMailbox.name, mailbox);
    }
    return mailbox;
}

void MessageRelay::Examine(const std::string& line, Header& header) {
    if (header.messageId.empty()) {
        header.messageId = MessageIdOf(line);
    }
    if (StartsWithIgnoringCase(line, "From:")) {
        header.sender = ParseAddress(std::string_view(line).substr(5), log_);
        header.fromFlag = IsValidAddress(header.sender, "'From' ", log_);
        if (!header.fromFlag) {
            header.sender.clear();
        }
    }
    if (StartsWithIgnoringCase(line, "Reply-To:")) {
        header.replyTo = ParseAddress(std::string_view(line).substr(9), log_);
        if (!IsValidAddress(header.replyTo, "'Reply-To' ", log_)) {
            header.replyTo.clear();
        }
    }
    rules_.ScanRoutingField(line, header.defaultMailbox, header.recipients);
}

std::vector<std::string> MessageRelay::RecipientTargets(const Header& header) const {
    const RecipientState& state = header.recipients;
    if (state.recipients.empty()) {
        return {state.recipientText.empty() ? header.defaultMailbox
                                            : rules_.MappedAddress(state.recipientText)};
    }
    std::vector<std::string> targets;
    for (const std::string& address : state.recipients) {
        targets.push_back(rules_.MappedAddress(address));
    }
    return targets;
}

bool MessageRelay::SendRecipients(Header& header, bool* temporaryRefusal) {
    RecipientState& state = header.recipients;
    if (state.recipients.empty()) {
        bool accepted;
        if (state.recipientText.empty()) {
            // No routing field named anyone: an empty RCPT TO would send the
            // message nowhere on a lenient server, so the default mailbox
            // takes it, and the delivery line says so.
            state.recipientText = header.defaultMailbox;
            accepted = smtp_.SendDefaultRecipient(header.defaultMailbox);
        } else {
            accepted = smtp_.SendRecipient(state.recipientText, header.defaultMailbox, rules_);
        }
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

bool MessageRelay::RelayBody(HeaderReader& reader) {
    std::string piece;
    for (;;) {
        switch (reader.NextBodyPiece(piece)) {
            case HeaderReader::Result::kFailed:
                return false;
            case HeaderReader::Result::kEndOfMessage:
                return true;
            default:
                smtp_.SendData(piece);
        }
    }
}

bool MessageRelay::Relay(const MailboxMessage& message) {
    Header header;
    header.defaultMailbox = DefaultMailbox();
    header.sender = settings_.DefaultSender;

    HeaderReader reader(*message.content);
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
    if (result == HeaderReader::Result::kTooLong) {
        // Not relayed and not deleted: read past it and go on with the next.
        LogFormat(log_, kLogError, "Header of message %d too long, left on the server",
                  message.number);
        return reader.SkipRest();
    }
    if (!header.replyTo.empty() && !header.fromFlag) {
        header.sender = header.replyTo;
    }
    return Transfer(message, reader, header, headerBlock);
}

bool MessageRelay::Transfer(const MailboxMessage& message, HeaderReader& reader, Header& header,
                            const std::string& headerBlock) {
    const int number = message.number;
    // Held until the message is handled or given up, so that a copy of it
    // in another mailbox waits for the outcome instead of going out too.
    MessageIdReservation reservation;
    const bool duplicate = header.recipients.fromToCc && settings_.UniqueIdFilter != 0 &&
                           !header.messageId.empty() &&
                           !reservation.Take(*stores_.messageIds, header.messageId);
    if (!duplicate) {
        smtp_.SendEnvelopeAhead(header.sender, RecipientTargets(header));
    }
    // Whenever the pass is to end, the rest of the message is read first:
    // the QUIT that follows must not take a line of it for its reply.
    if (!smtp_.ResetSmtp()) {
        reader.SkipRest();
        return false;
    }
    if (header.recipients.fromToCc) {
        LogFormat(log_, kLogInformation, "Using To/Cc routing");
        if (duplicate) {
            LogFormat(log_, kLogInformation, "Message %s already processed, skipping",
                      header.messageId.c_str());
            return reader.SkipRest() && RecordHandled(message, header.messageId);
        }
    }
    if (!smtp_.SendSender(header.sender)) {
        reader.SkipRest();
        return false;
    }
    bool temporaryRefusal = false;  // every recipient refused, some only for now
    if (!SendRecipients(header, &temporaryRefusal)) {
        if (!reader.SkipRest()) {
            return false;
        }
        if (temporaryRefusal) {
            // A later run may deliver it, so it is neither deleted nor recorded.
            LogFormat(log_, kLogError,
                      "Recipients of message %d refused for now, left on the server", number);
            CountRefused();
            return true;
        }
        return RecordHandled(message, header.messageId);
    }
    if (!smtp_.StartData()) {
        ReportNotTaken(number, header);
        return reader.SkipRest();
    }
    smtp_.SendData(headerBlock);
    smtp_.SendData("\r\n");  // the empty line that ends the header
    if (!RelayBody(reader)) {
        return false;
    }
    // The message before this one must be safe on the disk before this one
    // can be taken: a crash then costs at most one message.
    if (stores_.journal) {
        stores_.journal->WaitForSync(log_);
    }
    if (smtp_.EndData() != 250) {
        ReportNotTaken(number, header);
        return true;
    }
    CountRelayed();
    // On the disk before the source deletes it: a crash from here on does not
    // relay it again.
    if (stores_.journal) {
        stores_.journal->Record(message.uniqueId, message.size, header.messageId, Now(), log_);
    }
    if (!RecordHandled(message, header.messageId)) {
        return false;
    }
    LogFormat(log_, kLogInformation, "Message delivered to %s",
              header.recipients.recipientText.c_str());
    return true;
}

// Without this line a message the server refuses for good would be tried on
// every run, silently, for ever.
void MessageRelay::ReportNotTaken(int number, const Header& header) {
    CountRefused();
    const std::string& reply = smtp_.LastReply();
    if (header.messageId.empty()) {
        LogFormat(log_, kLogError,
                  "Message %d not accepted by the smtp server, left on the server: %s", number,
                  reply.c_str());
    } else {
        LogFormat(log_, kLogError,
                  "Message %d (%s) not accepted by the smtp server, left on the server: %s", number,
                  header.messageId.c_str(), reply.c_str());
    }
}

bool MessageRelay::RecordHandled(const MailboxMessage& message, const std::string& messageId) {
    if (!messageId.empty()) {
        stores_.RememberMessageId(messageId, Now());
    }
    return source_.Handled(message);
}
