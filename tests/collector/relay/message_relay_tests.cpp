// The relay driven by a mailbox held in memory, with no POP3 at all, against
// a scripted SMTP server: what it asks of its source and when, what it
// delivers, what it writes to the journal.
#include <sys/socket.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "collector/relay/header_reader.h"
#include "collector/relay/mailbox_source.h"
#include "collector/relay/message_relay.h"
#include "collector/relay/message_stream.h"
#include "collector/relay/routing_rules.h"
#include "collector/smtp/smtp_client.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/collector/relay/memory_message.h"
#include "tests/support/fake_mail_servers.h"
#include "tests/support/logged_test.h"

namespace {

using Lines = std::vector<std::string>;

// A mailbox in memory that records what the relay asked of it.
class MemoryMailbox final : public MailboxSource {
  public:
    // The texts are served in order, and each is numbered from 1 as it is taken.
    explicit MemoryMailbox(std::vector<std::string> messages) : messages_(std::move(messages)) {}

    // Before opening the next message, the one handed out last must have been read to its end. The
    // number, the "id" + number unique id and the 1000 + number size let the journal checks below
    // match entries, so message 1 has size 1001. `content` points into `open_` and stays valid
    // only until the next Next or End.
    bool Next(MailboxMessage& message) override {
        CheckLastReadToItsEnd();
        if (next_ == messages_.size()) {
            calls_.push_back("next: none");
            return false;
        }
        open_.emplace(messages_[next_]);
        message.number = static_cast<int>(++next_);
        message.uniqueId = "id" + std::to_string(next_);
        message.size = 1000 + next_;
        message.content = &*open_;
        calls_.push_back("next: " + std::to_string(next_));
        return true;
    }

    // This records that the relay declared the message done, and always reports success.
    bool Handled(const MailboxMessage& message) override {
        calls_.push_back("handled: " + std::to_string(message.number));
        return true;
    }

    // The pass's last message must also have been fully read before the pass ends.
    void End() override {
        CheckLastReadToItsEnd();
        calls_.push_back("end");
    }

    const Lines& Calls() const { return calls_; }

  private:
    // The check runs once per opened message, because `open_` is cleared after it.
    void CheckLastReadToItsEnd() {
        if (open_) {
            EXPECT_TRUE(open_->ReadToItsEnd()) << "message " << next_;
            open_.reset();
        }
    }

    std::vector<std::string> messages_;
    std::size_t next_ = 0;
    // This is the message currently handed to the relay, and `content` points at it.
    std::optional<MemoryMessage> open_;
    Lines calls_;
};

// This builds a minimal message with From, To, Message-Id, an empty line and a body, so the
// recipient and message id can be chosen for each test.
std::string Mail(const std::string& to, const std::string& messageId,
                 const std::string& body = "Hello.\r\n") {
    return "From: dora@partner.example.org\r\nTo: " + to + "\r\nMessage-Id: " + messageId +
           "\r\n\r\n" + body;
}

class MessageRelayTest : public LoggedTest {
  protected:
    // The SMTP client is aimed at the loopback fake server with 5 s timeouts, and the journal is
    // kept in the test's home directory.
    void SetUp() override {
        LoggedTest::SetUp();
        global.SmtpServer = "127.0.0.1";
        global.SmtpUseDunAddress = 0;
        global.SmtpRxTimeout = global.SmtpTxTimeout = 5000;
        journalPath = home.File("relay.jnl");
        stores.journal = std::make_unique<RelayJournal>(journalPath);
    }

    // The relay's whole pass over the mailbox.
    void Relay(MemoryMailbox& mailbox, FakeSmtp& smtp) {
        // The port can only be set once the fake server is listening. The rules route by To/Cc
        // with the "*" pattern, and the fake server is finished only after the client has quit and
        // disconnected.
        global.SmtpPort = static_cast<std::uint32_t>(smtp.Port());
        WinSocket socket(SOCK_STREAM, 0, 5000, 5000);
        EventLog log;
        SmtpClient client(socket, global, log, std::chrono::milliseconds(10));
        ASSERT_TRUE(client.ConnectSmtp());
        RoutingRules rules({"To/Cc:"}, {"*"}, "", "", log);
        MessageRelay(mailbox, client, global, rules, stores, log).Run();
        client.Quit();
        socket.Disconnect();
        smtp.Finish();
    }

    // An entry counts only if it matches a whole log entry exactly.
    bool Logged(const std::string& entry) {
        const Lines entries = LogEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    GlobalSettings global;
    SessionStores stores;
    std::string journalPath;
};

// Message 1 carries a 1000-character line and a line starting with a dot, and must be delivered
// byte for byte. Message 2 is refused with 450 both for Bob and for the postmaster fallback, so it
// is never reported handled and gets no journal entry. Messages 1 and 3 are journalled under their
// unique ids with sizes 1001 and 1003.
TEST_F(MessageRelayTest, TakesEachMessageFromItsSourceAndTellsItWhichAreDone) {
    const std::string longBody = std::string(1000, 'b') + "\r\n.dot\r\n";
    MemoryMailbox mailbox({Mail("ann@example.com", "<1@x>", longBody),
                           Mail("bob@example.com", "<2@x>"), Mail("carl@example.com", "<3@x>")});
    FakeSmtp::Replies replies;
    // Bob's mailbox and the default one he falls back to are busy.
    replies.rcpt = [](const std::string& address) {
        return address == "bob@example.com" || address == "postmaster" ? "450 later" : "250 ok";
    };
    FakeSmtp smtp(replies);
    Relay(mailbox, smtp);
    // The message refused for now is neither deleted nor remembered.
    EXPECT_EQ(mailbox.Calls(), (Lines{"next: 1", "handled: 1", "next: 2", "next: 3", "handled: 3",
                                      "next: none", "end"}));
    const std::vector<FakeSmtp::Transaction> delivered = smtp.Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].data, Mail("ann@example.com", "<1@x>", longBody));
    EXPECT_EQ(delivered[1].recipients, Lines{"carl@example.com"});
    EXPECT_TRUE(Logged("E Recipients of message 2 refused for now, left on the server"));
    // The journal knows each relayed message by what its source called it.
    const RelayJournal::Entries entries = RelayJournal(journalPath).Recover();
    ASSERT_EQ(entries.relayed.size(), 2u);
    EXPECT_EQ(entries.relayed.at("id1").size, 1001u);
    EXPECT_EQ(entries.relayed.at("id1").messageId, "<1@x>");
    EXPECT_EQ(entries.relayed.at("id3").size, 1003u);
    EXPECT_EQ(entries.relayed.count("id2"), 0u);
    EXPECT_TRUE(stores.messageIds->Contains("<3@x>"));
}

// The long field is longer than kLongestHeaderLine by its "X-Long: " name. Message 2 is not
// reported handled, yet the mailbox still expects it to have been read to its end before message 3
// is taken, and messages 1 and 3 are delivered.
TEST_F(MessageRelayTest, AHeaderTooLongIsLeftToItsSourceAndTheNextGoesOn) {
    const std::string tooLong = "X-Long: " + std::string(HeaderReader::kLongestHeaderLine, 'l');
    MemoryMailbox mailbox(
        {Mail("ann@example.com", "<1@x>"),
         "Subject: long\r\n" + tooLong + "\r\nTo: bob@example.com\r\n\r\nbody\r\n",
         Mail("carl@example.com", "<3@x>")});
    FakeSmtp smtp({});
    Relay(mailbox, smtp);
    EXPECT_EQ(mailbox.Calls(), (Lines{"next: 1", "handled: 1", "next: 2", "next: 3", "handled: 3",
                                      "next: none", "end"}));
    EXPECT_EQ(smtp.Delivered().size(), 2u);
    EXPECT_TRUE(Logged("E Header of message 2 too long, left on the server"));
}

// After MAIL FROM is refused with 550, the relay calls End straight away. No message is reported
// handled or delivered, and message 1 must still have been read to its end.
TEST_F(MessageRelayTest, ARefusedSenderEndsThePassAndTheSourceEndsItsToo) {
    MemoryMailbox mailbox({Mail("ann@example.com", "<1@x>"), Mail("bob@example.com", "<2@x>")});
    FakeSmtp::Replies replies;
    replies.mail = "550 not you";
    FakeSmtp smtp(replies);
    Relay(mailbox, smtp);
    EXPECT_EQ(mailbox.Calls(), (Lines{"next: 1", "end"}));
    EXPECT_EQ(smtp.Delivered().size(), 0u);
}

}  // namespace
