// One account's POP3 collection against scripted POP3 and SMTP servers: the
// failure tables and the edge cases that can lose or duplicate mail.
#include <sys/socket.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "collector/pop3/pop_dialogue.h"
#include "collector/relay/routing_rules.h"
#include "collector/smtp/smtp_client.h"
#include "common/event_log.h"
#include "common/md5.h"
#include "net/endpoints.h"
#include "net/win_socket.h"
#include "tests/support/fake_mail_servers.h"
#include "tests/support/logged_test.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/test_authority.h"

namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

constexpr milliseconds kShortPause{10};

std::string Mail(const std::string& to, const std::string& subject,
                 const std::string& body = "Hello.\r\n", const std::string& extra = "") {
    return "From: Dora <dora@partner.example.org>\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\n" + extra + "\r\n" + body;
}

class CollectionTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        {
            LoopbackPeer probe([](int) {});
            popPort = probe.Port();
        }
        FakePop3::SamePortForAll(popPort);
        install = home.File("install");
        std::filesystem::create_directory(install);
        account.Account = "ann";
        account.Password = "secret";
        account.Routing = {"X-Envelope-To:", "To/Cc:"};
        account.Filter = {"*"};
        global.SmtpServer = "127.0.0.1";
        global.SmtpUseDunAddress = 0;
        global.DefaultSender = "fallback@example.com";
        // In milliseconds, as loaded settings have them: the bare structure's
        // defaults (120 and 30 ms) time out on a loaded machine.
        global.PopRxTimeout = global.PopTxTimeout = 5000;
        global.SmtpRxTimeout = global.SmtpTxTimeout = 5000;
        WriteParameter("DefaultMailbox", std::string("postmaster@example.com"));
    }

    // One account collected as a session does it, over fresh connections.
    void Collect(FakePop3& pop, FakeSmtp& smtp) {
        CollectFrom("127.0.0.1:" + std::to_string(pop.Port()), smtp);
        pop.Finish();
    }

    // The same with the account's Server as given; the log entries as they
    // stood when the POP3 dialogue had ended.
    Lines CollectFrom(const std::string& server, FakeSmtp& smtp) {
        global.SmtpPort = static_cast<std::uint32_t>(smtp.Port());
        AccountSettings settings = account;
        settings.Server = server;
        WinSocket popSocket(SOCK_STREAM, 0, 5000, 5000);
        WinSocket smtpSocket(SOCK_STREAM, 0, 5000, 5000);
        EventLog log;
        SmtpClient client(smtpSocket, global, log, kShortPause);
        EXPECT_TRUE(client.ConnectSmtp());
        RoutingRules rules(settings.Routing, settings.Filter, settings.RemoveString,
                           settings.Mapping, log);
        PopDialogue dialogue(popSocket, client, global, settings, rules, stores, install, log,
                             kShortPause);
        dialogue.CollectAccount();
        CloseSessionStores(stores, log);
        Lines entries = LogEntries();
        client.Quit();
        smtpSocket.Disconnect();
        popSocket.Disconnect();
        smtp.Finish();
        return entries;
    }

    // The POP3 server's port, which takes part in the store's name.
    std::string StorePath() { return UidlStorePath(install, "ann", "127.0.0.1", popPort); }
    std::string JournalPath() { return RelayJournalPath(StorePath()); }

    bool Logged(const std::string& entry) {
        Lines entries = LogEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // The entries logged after the first `before` of them.
    Lines EntriesSince(std::size_t before) {
        Lines entries = LogEntries();
        return Lines(entries.begin() + static_cast<long>(std::min(before, entries.size())),
                     entries.end());
    }

    static Lines OfType(const Lines& entries, char letter) {
        Lines matching;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(matching),
                     [letter](const std::string& entry) { return entry[0] == letter; });
        return matching;
    }

    static Lines Only(const Lines& commands, const std::string& word) {
        Lines matching;
        for (const std::string& command : commands) {
            if (command.compare(0, word.size(), word) == 0) {
                matching.push_back(command);
            }
        }
        return matching;
    }

    void TearDown() override {
        FakePop3::SamePortForAll(0);
        LoggedTest::TearDown();
    }

    std::string install;
    int popPort = 0;
    GlobalSettings global;
    AccountSettings account;
    SessionStores stores;
};

TEST_F(CollectionTest, MessagesAreRelayedAsReadAndDeletedAfterAConfirmedQuit) {
    const std::string folded =
        "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com,\r\n\tbob@example.com\r\n"
        "Status: RO\r\nSubject: a\r\n\tfolded\tsubject\r\n\r\n..two dots\r\n" +
        std::string(1000, 'x') + "\r\nlast line\r\n";
    FakePop3 pop({{"u1", folded}, {"u2", Mail("carol@example.com", "second")}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    // CAPA refused: one command, one reply, as always.
    EXPECT_EQ(pop.Commands(), (Lines{"CAPA", "USER ann", "PASS secret", "STAT", "UIDL", "LIST",
                                     "RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"}));
    EXPECT_EQ(pop.Mailbox(), Lines{});
    std::vector<FakeSmtp::Transaction> delivered = smtp.Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].sender, "dora@partner.example.org");
    EXPECT_EQ(delivered[0].recipients, (Lines{"ann@example.com", "bob@example.com"}));
    // The Status line is gone and the continuation TABs are blanks; nothing else changed.
    EXPECT_EQ(
        delivered[0].data,
        "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com,\r\n bob@example.com\r\n"
        "Subject: a\r\n folded subject\r\n\r\n..two dots\r\n" +
            std::string(1000, 'x') + "\r\nlast line\r\n");
    EXPECT_EQ(delivered[1].data, Mail("carol@example.com", "second"));
    EXPECT_TRUE(Logged("I 2 unread messages to collect"));
    EXPECT_TRUE(Logged("I Message delivered to ann@example.com, bob@example.com"));
    EXPECT_TRUE(Logged("* > PASS <keep it quiet>"));
    EXPECT_FALSE(Logged("* > PASS secret"));
    EXPECT_TRUE(std::filesystem::exists(StorePath()));
}

// Some servers serve a message stored with CR LF line ends as lines ending
// "\r\r\n". The CR belongs to the line end: the header ends where it did,
// folded fields are routed whole, and one line end reaches SMTP per line;
// a lone CR inside a line still ends a line of its own.
TEST_F(CollectionTest, CarriageReturnsBeforeALineEndBelongToIt) {
    const std::string stored =
        "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com,\r\n bob@example.com\r\n"
        "Subject: doubled\r\nMessage-Id: <cr@partner.example.org>\r\n\r\nfirst\r\n\r\n"
        "lone\rcr\r\n.dot\r\n";
    std::string served;
    for (char c : stored) {
        served += c == '\n' ? "\r\n" : std::string(1, c);  // one more CR before each LF
    }
    FakePop3 pop({{"u1", served}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    std::vector<FakeSmtp::Transaction> delivered = smtp.Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].recipients, (Lines{"ann@example.com", "bob@example.com"}));
    EXPECT_EQ(delivered[0].data,
              "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com,\r\n "
              "bob@example.com\r\nSubject: doubled\r\nMessage-Id: <cr@partner.example.org>\r\n"
              "\r\nfirst\r\n\r\nlone\r\ncr\r\n.dot\r\n");
    EXPECT_TRUE(stores.messageIds->Contains("<cr@partner.example.org>"));
    EXPECT_EQ(pop.Mailbox(), Lines{});
}

TEST_F(CollectionTest, ApopSendsTheDigestOfTheTimestampAndPassword) {
    account.LoginMethod = 1;
    account.Password = "tanstaaf";
    FakePop3 pop({}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(pop.Commands()[1], "APOP ann c4c9334bac560ecc979e58001b3e22fb");
    EXPECT_TRUE(Logged("I 0 unread messages to collect"));
    EXPECT_EQ(pop.Commands().back(), "QUIT");
}

TEST_F(CollectionTest, OneMessageAndAnEmptyPasswordAndNoLogInAtAll) {
    account.Password.clear();
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    Lines commands = pop.Commands();
    EXPECT_EQ(Lines(commands.begin(), commands.begin() + 3), (Lines{"CAPA", "USER ann", "STAT"}));
    EXPECT_TRUE(Logged("I 1 unread message to collect"));

    account.LoginMethod = 7;
    FakePop3 other({}, {});
    FakeSmtp otherSmtp({});
    Collect(other, otherSmtp);
    EXPECT_EQ(other.Commands()[1], "STAT");
}

struct RefusalCase {
    std::string name;
    std::string refused;  // command word
    std::string logged;
    bool quitSent;
};

TEST_F(CollectionTest, RefusalsOfTheDialogueEndItWithoutQuitOrStore) {
    const std::vector<RefusalCase> cases = {
        {"greeting", "", "E Pop response -ERR busy", false},
        {"USER", "USER", "E Pop response -ERR no", false},
        {"PASS", "PASS", "E Pop response -ERR no", false},
        {"STAT", "STAT", "E Pop response -ERR no", false},
        {"APOP", "APOP", "E Pop response -ERR no", false},
        {"QUIT", "QUIT", "E Pop response -ERR no", true},
    };
    for (const RefusalCase& test : cases) {
        account.LoginMethod = test.refused == "APOP" ? 1 : 0;
        FakePop3::Faults faults;
        if (test.refused.empty()) {
            faults.greeting = "-ERR busy";
        } else {
            faults.refuse[test.refused] = "-ERR no";
        }
        std::filesystem::remove(StorePath());
        FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, faults);
        FakeSmtp smtp({});
        Collect(pop, smtp);
        Lines commands = pop.Commands();
        EXPECT_EQ(!Only(commands, "QUIT").empty(), test.quitSent) << test.name;
        EXPECT_FALSE(std::filesystem::exists(StorePath())) << test.name;
        EXPECT_EQ(pop.Mailbox().size(), 1u) << test.name;  // nothing deleted
        EXPECT_TRUE(Logged(test.logged)) << test.name;
    }
}

// No provider with an MSN package ships with the suite.
TEST_F(CollectionTest, AnMsnAccountWithoutAProviderIsNotCollected) {
    account.LoginMethod = 2;
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(pop.Commands(), Lines{"CAPA"});
    EXPECT_EQ(pop.Mailbox().size(), 1u);
    EXPECT_TRUE(Logged("E Unable to load sercurity/secur32.dll, error 2"));
}

TEST_F(CollectionTest, ApopWithoutATimestampIsRefusedBeforeAnyCommand) {
    account.LoginMethod = 1;
    FakePop3::Faults faults;
    faults.greeting = "+OK no stamp here";
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, faults);
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(pop.Commands(), Lines{"CAPA"});  // no credential
    EXPECT_TRUE(Logged("E APOP unavailable, no timestamp"));
}

TEST_F(CollectionTest, AnIncompleteOrRefusedListingMeansCollectAndDeleteEverything) {
    account.LeaveDays = 5;
    WriteFile(StorePath(), "u1 100\r\n");
    for (bool refuse : {false, true}) {
        FakePop3::Faults faults;
        if (refuse) {
            faults.refuse["UIDL"] = "-ERR not here";
        } else {
            faults.omitUidlLines = 1;
        }
        FakePop3 pop(
            {{"u1", Mail("ann@example.com", "one")}, {"u2", Mail("ann@example.com", "two")}},
            faults);
        FakeSmtp smtp({});
        const std::size_t before = LogEntries().size();
        Collect(pop, smtp);
        EXPECT_EQ(smtp.Delivered().size(), 2u);
        EXPECT_EQ(pop.Mailbox(), Lines{});
        EXPECT_EQ(ReadFile(StorePath()), "u1 100\r\n");  // loaded and written back unchanged
        const Lines expected =
            refuse ? Lines{"E Pop response -ERR not here",
                           "E UIDL not supported, leave msgs on server option unavailable"}
                   : Lines{"E Incomplete UIDL list!"};
        EXPECT_EQ(OfType(EntriesSince(before), 'E'), expected);
    }
}

// STAT is only the server's word: a count far beyond what it listed must not
// hold the run (and with it every later run) for ever.
TEST_F(CollectionTest, AStatCountBeyondTheListingEndsAtTheFirstMissingMessage) {
    FakePop3::Faults faults;
    faults.refuse["STAT"] = "+OK 2147483647 1000";
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}, {"u2", Mail("ann@example.com", "two")}},
                 faults);
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(smtp.Delivered().size(), 2u);
    EXPECT_EQ(Only(pop.Commands(), "RETR"), (Lines{"RETR 1", "RETR 2", "RETR 3"}));
    EXPECT_EQ(pop.Commands().back(), "QUIT");
    EXPECT_EQ(pop.Mailbox(), Lines{});
}

struct LeaveCase {
    int leaveDays;
    std::uint32_t storedDaysAgo;
    bool retrieved;
    bool deleted;
};

TEST_F(CollectionTest, AListingFarLongerThanTheMailboxEndsTheDialogue) {
    FakePop3::Faults faults;
    faults.extraUidlLines = 1500;
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, faults);
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(pop.Commands(), "RETR"), Lines{});
    EXPECT_EQ(Only(pop.Commands(), "QUIT"), Lines{});
    EXPECT_EQ(stores.uniqueIds.size(), 1001u + 1u);  // read no further than the bound
    EXPECT_TRUE(Logged("E UIDL listing longer than the mailbox, 127.0.0.1 dropped"));
}

TEST_F(CollectionTest, LeaveDaysDecidesWhatIsKeptAndWhatExpires) {
    const std::vector<LeaveCase> cases = {
        {5, 3, false, false}, {2, 3, false, true}, {-1, 300, false, false},
        {0, 3, false, true},  {3, 3, false, true},
    };
    for (const LeaveCase& test : cases) {
        account.LeaveDays = test.leaveDays;
        std::uint32_t stored =
            static_cast<std::uint32_t>(std::time(nullptr)) - test.storedDaysAgo * 86400;
        WriteFile(StorePath(), "old " + std::to_string(stored) + "\r\n");
        FakePop3 pop({{"old", Mail("ann@example.com", "collected before")}}, {});
        FakeSmtp smtp({});
        Collect(pop, smtp);
        Lines commands = pop.Commands();
        EXPECT_EQ(!Only(commands, "RETR").empty(), test.retrieved) << test.leaveDays;
        EXPECT_EQ(!Only(commands, "DELE").empty(), test.deleted) << test.leaveDays;
        std::string store = ReadFile(StorePath());
        EXPECT_EQ(store.find("old ") != std::string::npos, !test.deleted) << test.leaveDays;
    }
    EXPECT_TRUE(Logged("I 1 expired message to delete"));
    EXPECT_FALSE(Logged("I 1 expired messages to delete"));
}

TEST_F(CollectionTest, NewMessagesLeftOnTheServerAreRecordedNotDeleted) {
    account.LeaveDays = 1;
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(pop.Commands(), "DELE"), Lines{});
    EXPECT_EQ(ReadFile(StorePath()).substr(0, 3), "u1 ");
    FakePop3 again({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp smtpAgain({});
    Collect(again, smtpAgain);
    EXPECT_EQ(Only(again.Commands(), "RETR"), Lines{});  // not collected twice
}

TEST_F(CollectionTest, MaxMessagesCountsEveryPositionVisited) {
    account.LeaveDays = -1;
    account.MaxMessages = 2;
    std::vector<FakePop3::Message> mailbox;
    std::string store;
    for (int i = 1; i <= 10; ++i) {
        mailbox.push_back({"u" + std::to_string(i), Mail("ann@example.com", "n")});
    }
    for (int i = 1; i <= 3; ++i) {
        store += "u" + std::to_string(i) + " 100\r\n";
    }
    WriteFile(StorePath(), store);
    FakePop3 pop(mailbox, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(pop.Commands(), "RETR"), Lines{});
    EXPECT_TRUE(Logged("I 7 unread messages to collect"));
}

TEST_F(CollectionTest, AMessageEndingInsideItsHeaderIsRelayedWithTheEmptyLine) {
    FakePop3 pop({{"u1", "From: dora@partner.example.org\r\nTo: ann@example.com\r\n"}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(smtp.Delivered()[0].data,
              "From: dora@partner.example.org\r\nTo: ann@example.com\r\n\r\n");
}

// Memory stays bounded whatever a server sends: a header line that never
// ends, or a field folded for ever, is read past and the message left.
TEST_F(CollectionTest, AnEndlessHeaderLeavesTheMessageAndTheNextOneIsDelivered) {
    const std::string longLine = "X-Long: " + std::string(1100 * 1024, 'x') + "\r\n";
    std::string folded = "X-Folded: a\r\n";
    for (int i = 0; i < 30000; ++i) {
        folded += "\t" + std::string(40, 'f') + "\r\n";
    }
    FakePop3 pop({{"u1", longLine + Mail("ann@example.com", "long line")},
                  {"u2", folded + Mail("ann@example.com", "folded for ever")},
                  {"u3", "To: ann@example.com\r\n" + longLine},  // ends in its header
                  {"u4", Mail("bob@example.com", "fine")}},
                 {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(pop.Commands(), "DELE"), Lines{"DELE 4"});
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(smtp.Delivered()[0].recipients, Lines{"bob@example.com"});
    for (int number = 1; number <= 3; ++number) {
        EXPECT_TRUE(Logged("E Header of message " + std::to_string(number) +
                           " too long, left on the server"));
    }
}

TEST_F(CollectionTest, AKnownMessageIdStopsOnlyToCcRouting) {
    stores.messageIds->Add("<dup@partner.example.org>",
                           static_cast<std::uint32_t>(std::time(nullptr)));
    std::string id = "Message-Id: <dup@partner.example.org>\r\n";
    FakePop3 pop({{"u1", Mail("ann@example.com", "via To", "Hi.\r\n", id)},
                  {"u2", "X-Envelope-To: bob@example.com\r\n" +
                             Mail("ann@example.com", "via envelope", "Hi.\r\n", id)}},
                 {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    std::vector<FakeSmtp::Transaction> delivered = smtp.Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].recipients, Lines{"bob@example.com"});
    EXPECT_EQ(Only(pop.Commands(), "DELE"), (Lines{"DELE 1", "DELE 2"}));  // the copy is handled
    EXPECT_TRUE(Logged("I Message <dup@partner.example.org> already processed, skipping"));

    global.UniqueIdFilter = 0;  // then no copy is recognised
    FakePop3 unfiltered({{"u1", Mail("ann@example.com", "via To", "Hi.\r\n", id)}}, {});
    FakeSmtp smtpUnfiltered({});
    Collect(unfiltered, smtpUnfiltered);
    ASSERT_EQ(smtpUnfiltered.Delivered().size(), 1u);
    EXPECT_EQ(smtpUnfiltered.Delivered()[0].recipients, Lines{"ann@example.com"});
}

// The id kept from the header is the id saved, reloaded and compared, however
// long it is and even when it stands on a continuation line of its own.
TEST_F(CollectionTest, ACopyIsRecognisedAcrossASavedStoreWhateverItsIdLooksLike) {
    const std::string messageIds = MessageIdStorePath(install);
    for (const std::string& field :
         {"Message-ID: <" + std::string(125, 'a') + ">\r\n",
          "Message-ID: <" + std::string(126, 'b') + ">\r\n",
          "Message-ID: <" + std::string(298, 'c') + ">\r\n",
          std::string("Message-ID:\r\n <folded@partner.example.org>\r\n"),
          std::string("Message-ID:\r\n\t<tab-folded@partner.example.org>\r\n")}) {
        std::filesystem::remove(messageIds);
        for (int run = 0; run < 2; ++run) {
            EventLog log;
            stores.messageIds = std::make_shared<MessageIdStore>();  // a new run
            stores.messageIds->Open(install, std::time(nullptr), log);
            FakePop3 pop({{"u1", Mail("ann@example.com", "copy", "Hi.\r\n", field)}}, {});
            FakeSmtp smtp({});
            Collect(pop, smtp);
            stores.messageIds->Close(log);
            EXPECT_EQ(smtp.Delivered().size(), run == 0 ? 1u : 0u) << field;
            EXPECT_EQ(pop.Mailbox(), Lines{}) << field;
        }
    }
}

struct SmtpRefusalCase {
    std::string name;
    FakeSmtp::Replies replies;
    bool deleted;      // the refused message
    bool nextDeleted;  // the message after it, which the server treats the same or takes
    std::string logged;
};

TEST_F(CollectionTest, WhatTheSmtpServerRefusesDecidesWhatIsDeleted) {
    auto refuseAnn = [](const std::string& code) {
        FakeSmtp::Replies replies;
        replies.rcpt = [code](const std::string& address) {
            return address == "ann@example.com" || address == "postmaster@example.com"
                       ? code
                       : std::string("250 ok");
        };
        return replies;
    };
    FakeSmtp::Replies dataRefused;
    dataRefused.data = "554 no data";
    FakeSmtp::Replies finalRefused;
    finalRefused.endOfData = "451 try later";
    const std::vector<SmtpRefusalCase> cases = {
        {"DATA refused", dataRefused, false, false,
         "E Message 1 not accepted by the smtp server, left on the server: 554 no data"},
        {"final reply 451", finalRefused, false, false,
         "E Message 1 not accepted by the smtp server, left on the server: 451 try later"},
        {"recipients refused for good", refuseAnn("550 no such user"), true, true, ""},
        {"recipients refused for now", refuseAnn("450 mailbox busy"), false, true,
         "E Recipients of message 1 refused for now, left on the server"},
    };
    for (const SmtpRefusalCase& test : cases) {
        FakePop3 pop(
            {{"u1", Mail("ann@example.com", "first")}, {"u2", Mail("bob@example.com", "next")}},
            {});
        FakeSmtp smtp(test.replies);
        Collect(pop, smtp);
        Lines deletes = Only(pop.Commands(), "DELE");
        EXPECT_EQ(std::count(deletes.begin(), deletes.end(), "DELE 1") == 1, test.deleted)
            << test.name;
        EXPECT_EQ(std::count(deletes.begin(), deletes.end(), "DELE 2") == 1, test.nextDeleted)
            << test.name;
        if (!test.logged.empty()) {
            EXPECT_TRUE(Logged(test.logged)) << test.name;
        }
    }
}

// The loop ends with the message left, but only after the rest of it has
// been read: the QUIT that follows must get its own reply, so that the store
// of the messages left on the server is saved.
TEST_F(CollectionTest, RefusedSendersAndResetEndTheLoopAfterReadingTheMessage) {
    account.LeaveDays = 1;
    FakeSmtp::Replies mailRefused;
    mailRefused.mail = "553 bad sender";
    FakeSmtp::Replies resetRefused;
    resetRefused.rset = "421 closing";
    const std::string body = "First line.\r\nSecond line.\r\n";
    for (const FakeSmtp::Replies& replies : {mailRefused, resetRefused}) {
        std::filesystem::remove(StorePath());
        FakePop3 pop(
            {{"u1", Mail("ann@example.com", "one", body)}, {"u2", Mail("ann@example.com", "two")}},
            {});
        FakeSmtp smtp(replies);
        const std::size_t before = LogEntries().size();
        Collect(pop, smtp);
        EXPECT_EQ(Only(pop.Commands(), "RETR"), Lines{"RETR 1"}) << replies.rset;
        EXPECT_EQ(pop.Mailbox().size(), 2u);
        EXPECT_EQ(OfType(EntriesSince(before), 'E'), Lines{}) << replies.rset;
        EXPECT_TRUE(std::filesystem::exists(StorePath())) << "QUIT confirmed, " << replies.rset;
    }
    EXPECT_TRUE(Logged("I dbg: MAIL FROM failed, exiting"));
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp smtp(mailRefused);
    Collect(pop, smtp);
    EXPECT_EQ(Only(smtp.Commands(), "MAIL"), (Lines{"MAIL FROM: <dora@partner.example.org>",
                                                    "MAIL FROM: <fallback@example.com>"}));
}

// A message the server does not take stays, with an error line naming it, and
// goes on a later run that the server accepts.
TEST_F(CollectionTest, AMessageNotTakenIsReportedAndDeliveredOnALaterRun) {
    const std::string id = "Message-Id: <late@partner.example.org>\r\n";
    FakePop3 pop({{"u1", Mail("ann@example.com", "late", "Hi.\r\n", id)}}, {}, 3);
    FakeSmtp::Replies dataRefused;
    dataRefused.data = "554 5.7.1 not now";
    FakeSmtp::Replies finalRefused;
    finalRefused.endOfData = "554 5.6.0 content refused";
    for (const FakeSmtp::Replies& replies : {dataRefused, finalRefused}) {
        FakeSmtp smtp(replies);
        const std::size_t before = LogEntries().size();
        CollectFrom("127.0.0.1:" + std::to_string(pop.Port()), smtp);
        EXPECT_EQ(OfType(EntriesSince(before), 'E'),
                  Lines{"E Message 1 (<late@partner.example.org>) not accepted by the smtp "
                        "server, left on the server: " +
                        (replies.data == "354 go ahead" ? replies.endOfData : replies.data)});
        EXPECT_EQ(pop.Mailbox().size(), 1u);
    }
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(pop.Mailbox(), Lines{});
}

// A refused recipient that went to the default mailbox gets a warning of its
// own; the delivery line stays as scripts and the viewer know it.
TEST_F(CollectionTest, EachRecipientSentToTheDefaultMailboxInsteadIsWarnedOf) {
    FakeSmtp::Replies replies;
    replies.rcpt = [](const std::string& address) {
        return address == "bob@example.com"     ? std::string("451 4.3.0 try later")
               : address == "carol@example.com" ? std::string("550 5.1.1 no such user")
                                                : std::string("250 ok");
    };
    FakePop3 pop({{"u1", Mail("ann@example.com, bob@example.com, carol@example.com", "three")}},
                 {});
    FakeSmtp smtp(replies);
    Collect(pop, smtp);
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(smtp.Delivered()[0].recipients,
              (Lines{"ann@example.com", "postmaster@example.com", "postmaster@example.com"}));
    EXPECT_EQ(OfType(LogEntries(), 'W'),
              (Lines{"W RCPT TO bob@example.com refused (451 4.3.0 try later), sent to "
                     "postmaster@example.com instead",
                     "W RCPT TO carol@example.com refused (550 5.1.1 no such user), sent to "
                     "postmaster@example.com instead"}));
    EXPECT_TRUE(
        Logged("I Message delivered to ann@example.com, bob@example.com, carol@example.com"));
}

// An empty RCPT TO would send the message nowhere on a lenient server.
TEST_F(CollectionTest, AMessageNamingNoOneGoesStraightToTheDefaultMailbox) {
    FakePop3 pop({{"u1", "From: dora@partner.example.org\r\nSubject: to no one\r\n\r\nHi.\r\n"}},
                 {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(smtp.Commands(), "RCPT"), Lines{"RCPT TO:<postmaster@example.com>"});
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(pop.Mailbox(), Lines{});
    EXPECT_TRUE(Logged("I Message delivered to postmaster@example.com"));
}

// Whatever line ends the POP3 side lets through, nothing in a message can end
// the SMTP data early and pass for commands of our own session.
TEST_F(CollectionTest, BareLineEndsAreSentAsCrLfAndDotStuffed) {
    const std::string body =
        "a\n.\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.com>\r"
        ".\rDATA\r\n.. stays\r\n";
    FakePop3 pop({{"u1", Mail("ann@example.com", "smuggler", body)}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Only(smtp.Commands(), "MAIL"), Lines{"MAIL FROM: <dora@partner.example.org>"});
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(smtp.Delivered()[0].data,
              Mail("ann@example.com", "smuggler",
                   "a\r\n.\r\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.com>\r\n."
                   "\r\nDATA\r\n.. stays\r\n"));
}

struct EdgeCase {
    std::string name;
    std::string greeting;
    std::string uniqueId;
    std::string header;  // extra field before the empty line
    std::string body;
};

// A CR LF that a read cut in two glued lines together: a listing that never
// ended, a body taken for header, a message whose end was never seen.
TEST_F(CollectionTest, LinesEndingAtTheEdgeOfAReadStayWhole) {
    const std::string stamp = " <1896.697170952@dbc.mtview.ca.us>";
    auto padded = [](const std::string& start, std::size_t length) {
        return start + std::string(length - start.size(), 'p');
    };
    const std::vector<EdgeCase> cases = {
        {"status line of 252", padded("+OK ", 252 - stamp.size()) + stamp, "u1", "", "Hi.\r\n"},
        {"listing line of 76", "", padded("u", 74), "", "Hi.\r\n"},
        {"header line of 380", "", "u1", padded("X-Pad: ", 380) + "\r\n",
         "To: bob@example.com\r\n"},
        {"header line of 1022", "", "u1", padded("X-Pad: ", 1022) + "\r\n", "Hi.\r\n"},
        {"last body line of 380", "", "u1", "", padded("B", 380) + "\r\n"},
        {"last body line of 761", "", "u1", "", "Hi.\r\n" + padded("B", 761) + "\r\n"},
        {"last body line of 1142", "", "u1", "", padded("B", 1142) + "\r\n"},
    };
    for (const EdgeCase& test : cases) {
        FakePop3::Faults faults;
        if (!test.greeting.empty()) {
            faults.greeting = test.greeting;
        }
        const std::string message = Mail("ann@example.com", "edge", test.body, test.header);
        FakePop3 pop({{test.uniqueId, message}}, faults);
        FakeSmtp smtp({});
        Collect(pop, smtp);
        ASSERT_EQ(smtp.Delivered().size(), 1u) << test.name;
        EXPECT_EQ(smtp.Delivered()[0].data, message) << test.name;
        EXPECT_EQ(smtp.Delivered()[0].recipients, Lines{"ann@example.com"}) << test.name;
        EXPECT_EQ(pop.Mailbox(), Lines{}) << test.name;
    }
}

struct SenderCase {
    std::string header;
    std::string sender;
};

TEST_F(CollectionTest, TheSenderIsAValidFromElseAValidReplyToElseTheDefault) {
    const std::vector<SenderCase> cases = {
        {"From: a@x.example\r\nReply-To: r@x.example\r\n", "a@x.example"},
        {"From: not-an-address\r\nReply-To: r@x.example\r\n", "r@x.example"},
        {"From: not-an-address\r\n", ""},
        {"Reply-To: r@x.example\r\n", "r@x.example"},
        {"Subject: no sender at all\r\n", "fallback@example.com"},
        {"From: a@x.example\r\nFrom: b@x.example\r\n", "b@x.example"},
    };
    std::vector<FakePop3::Message> mailbox;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        mailbox.push_back(
            {"u" + std::to_string(i), cases[i].header + "To: ann@example.com\r\n\r\nHi.\r\n"});
    }
    FakePop3 pop(mailbox, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    Lines senders = Only(smtp.Commands(), "MAIL");
    ASSERT_EQ(senders.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(senders[i], "MAIL FROM: <" + cases[i].sender + ">") << cases[i].header;
    }
    EXPECT_TRUE(Logged("I not-an-address not valid 'From' address"));
}

TEST_F(CollectionTest, ARefusedRetrOrDeleIsPassedOver) {
    FakePop3::Faults faults;
    faults.refuse["DELE"] = "-ERR cannot";
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, faults);
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_TRUE(Logged("E DELE 1 failed"));
    EXPECT_TRUE(Logged("I Message delivered to ann@example.com"));

    FakePop3::Faults retr;
    retr.refuse["RETR"] = "-ERR gone";
    FakePop3 other({{"u1", Mail("ann@example.com", "one")}, {"u2", Mail("ann@example.com", "two")}},
                   retr);
    FakeSmtp otherSmtp({});
    Collect(other, otherSmtp);
    EXPECT_EQ(Only(other.Commands(), "RETR"), (Lines{"RETR 1", "RETR 2"}));
    EXPECT_EQ(other.Mailbox().size(), 2u);
}

// It once named the host "" and port 0, and was tried three times.
TEST_F(CollectionTest, AServerOfOnlyAColonIsRefusedWithoutAConnectionAttempt) {
    FakeSmtp smtp({});
    Lines entries = CollectFrom(":", smtp);
    EXPECT_EQ(entries.back(),
              "E Server value : is not valid (not a host name or address), account ann not "
              "collected");
    for (const std::string& entry : entries) {
        EXPECT_EQ(entry.find("pop server"), std::string::npos) << entry;
    }
}

TEST_F(CollectionTest, ThreeRefusedConnectionsSendNothing) {
    FakeSmtp smtp({});
    Lines entries = CollectFrom("127.0.0.1:" + std::to_string(ClosedPort()), smtp);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) {
                                return e.find("connecting to pop server 127.0.0.1, retrying") !=
                                       std::string::npos;
                            }),
              2);
    EXPECT_NE(entries.back().find("connecting to pop server 127.0.0.1, aborting"),
              std::string::npos);
    EXPECT_EQ(entries.back()[0], 'E');
}

// An SMTP server that falls silent in the middle of a message: the time-out
// is logged with the SMTP server's name (it once named the POP3 server), and
// the message stays where it is.
TEST_F(CollectionTest, AnSmtpTimeOutIsLoggedAgainstTheSmtpServer) {
    global.SmtpRxTimeout = 300;
    FakePop3 pop({{"u1", Mail("ann@example.com", "one")}}, {});
    FakeSmtp::Replies silent;
    silent.stallAt = "RSET";
    FakeSmtp smtp(silent);
    Collect(pop, smtp);
    EXPECT_EQ(OfType(LogEntries(), 'E'),
              Lines{"E Socket error 10060 communicating with smtp server 127.0.0.1"});
    EXPECT_EQ(pop.Mailbox(), Lines{"u1"});
}

// A dialogue that breaks off deletes nothing and leaves the store as it was;
// the next run delivers the message.
TEST_F(CollectionTest, ABrokenConnectionLosesNothing) {
    account.LeaveDays = 1;
    const std::string store = "seen 100\r\n";
    const std::vector<FakePop3::Message> mailbox = {
        {"seen", Mail("ann@example.com", "kept")},
        {"u1", Mail("ann@example.com", "first")},
        {"u2", Mail("bob@example.com", "second", std::string(5000, 'b') + "\r\n")}};
    for (const char* fault : {"POP3 in RETR", "SMTP in DATA"}) {
        WriteFile(StorePath(), store);
        FakePop3::Faults faults;
        FakeSmtp::Replies replies;
        if (std::string(fault) == "POP3 in RETR") {
            faults.dropInRetrOf = 3;
            faults.dropAfterBytes = 200;
        } else {
            replies.dropInDataAfterBytes = 2000;
        }
        FakePop3 broken(mailbox, faults);
        FakeSmtp smtp(replies);
        const std::size_t before = LogEntries().size();
        Collect(broken, smtp);
        EXPECT_EQ(broken.Mailbox().size(), 3u) << fault;
        if (faults.dropInRetrOf != 0) {
            // Once in the message, once more for the QUIT that follows.
            EXPECT_EQ(OfType(EntriesSince(before), 'E'),
                      Lines(2, "E Socket error 10057, 127.0.0.1"));
        }
        EXPECT_EQ(ReadFile(StorePath()), store) << fault;

        FakePop3 again(mailbox, {});
        FakeSmtp smtpAgain({});
        Collect(again, smtpAgain);
        std::vector<FakeSmtp::Transaction> delivered = smtpAgain.Delivered();
        bool secondDelivered = std::any_of(delivered.begin(), delivered.end(), [](const auto& t) {
            return t.recipients == Lines{"bob@example.com"};
        });
        EXPECT_TRUE(secondDelivered) << fault;
    }
}

// A connection lost after a message was relayed: the server never applied
// its DELE, but the journal remembers, so the next session deletes it
// without relaying it again and collects only what is new.
TEST_F(CollectionTest, AMessageRelayedBeforeTheSessionBrokeIsNotRelayedAgain) {
    const std::vector<FakePop3::Message> mailbox = {
        {"u1", Mail("ann@example.com", "one", "Hello.\r\n", "Message-Id: <one@example.org>\r\n")},
        {"u2", Mail("ann@example.com", "two")}};
    FakePop3::Faults drop;
    drop.dropInRetrOf = 2;
    drop.dropAfterBytes = 10;
    FakePop3 broken(mailbox, drop);
    FakeSmtp smtp({});
    Collect(broken, smtp);
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(broken.Mailbox(), (Lines{"u1", "u2"}));  // no QUIT: nothing deleted

    stores = SessionStores();  // a new session
    const std::size_t before = LogEntries().size();
    FakePop3 pop(mailbox, {});
    FakeSmtp smtpAgain({});
    Collect(pop, smtpAgain);
    // Its size and Message-Id show it is the message relayed.
    EXPECT_EQ(pop.Commands(), (Lines{"CAPA", "USER ann", "PASS secret", "STAT", "UIDL", "LIST",
                                     "TOP 1 0", "DELE 1", "RETR 2", "DELE 2", "QUIT"}));
    ASSERT_EQ(smtpAgain.Delivered().size(), 1u);
    EXPECT_NE(smtpAgain.Delivered()[0].data.find("Subject: two"), std::string::npos);
    EXPECT_EQ(pop.Mailbox(), Lines{});
    const Lines since = EntriesSince(before);
    EXPECT_NE(std::find(since.begin(), since.end(),
                        "I 1 message relayed by an interrupted run, not relayed again"),
              since.end());
    EXPECT_NE(std::find(since.begin(), since.end(), "I 1 unread message to collect"), since.end());
    // Its Message-Id is known again too, for a copy of it in another mailbox.
    EXPECT_TRUE(stores.messageIds->Contains("<one@example.org>"));
}

TEST_F(CollectionTest, ARecoveredMessageLeftOnTheServerIsRecordedWithItsRelayTime) {
    account.LeaveDays = 3;
    const std::uint32_t relayed = static_cast<std::uint32_t>(std::time(nullptr)) - 600;
    const std::string one = Mail("ann@example.com", "one");  // no Message-Id: its size tells
    WriteFile(JournalPath(),
              "R " + std::to_string(relayed) + " " + std::to_string(one.size()) + " u1\r\n");
    FakePop3 pop({{"u1", one}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(pop.Commands(),
              (Lines{"CAPA", "USER ann", "PASS secret", "STAT", "UIDL", "LIST", "QUIT"}));
    EXPECT_EQ(ReadFile(StorePath()), "u1 " + std::to_string(relayed) + "\r\n");
    EXPECT_TRUE(smtp.Delivered().empty());
}

// A session that relayed a message and sent its DELE and QUIT, but never
// heard the QUIT confirmed, leaves its journal, though the server deleted the
// message. Once it is gone the server may give its unique id to a new one:
// the next session takes a message under that id for the relayed one only
// when its size from LIST and its Message-Id from TOP say so.
TEST_F(CollectionTest, AUniqueIdReusedAfterAnUnconfirmedQuitIsCollectedAsNew) {
    const std::string relayed =
        Mail("ann@example.com", "A", "Hello.\r\n", "Message-Id: <a@example.org>\r\n");
    const std::string sameSize =
        Mail("ann@example.com", "A", "Hello.\r\n", "Message-Id: <b@example.org>\r\n");
    ASSERT_EQ(sameSize.size(), relayed.size());
    const struct {
        const char* name;
        std::string next;  // the message the server now lists under the id
        bool collected;
        Lines commands;  // of the second session, after the listing
    } cases[] = {
        {"another size",
         Mail("ann@example.com", "B", "Another.\r\n", "Message-Id: <b@example.org>\r\n"),
         true,
         {"RETR 1", "DELE 1", "QUIT"}},
        {"the size, another Message-Id", sameSize, true, {"TOP 1 0", "RETR 1", "DELE 1", "QUIT"}},
        {"the same message", relayed, false, {"TOP 1 0", "DELE 1", "QUIT"}},
    };
    for (const auto& test : cases) {
        std::filesystem::remove(JournalPath());
        stores = SessionStores();
        FakePop3::Faults cut;
        cut.quitCutBeforeReply = true;
        FakePop3 first({{"1", relayed}}, cut);
        FakeSmtp smtp({});
        Collect(first, smtp);
        ASSERT_EQ(smtp.Delivered().size(), 1u) << test.name;
        EXPECT_EQ(first.Mailbox(), Lines{}) << test.name;  // it was deleted
        ASSERT_TRUE(std::filesystem::exists(JournalPath())) << test.name;

        stores = SessionStores();
        const std::size_t before = LogEntries().size();
        FakePop3 second({{"1", test.next}}, {}, 1, first.Port());
        FakeSmtp smtpAgain({});
        Collect(second, smtpAgain);
        EXPECT_EQ(smtpAgain.Delivered().size(), test.collected ? 1u : 0u) << test.name;
        const Lines commands = second.Commands();
        EXPECT_EQ(Lines(commands.begin() + 6, commands.end()), test.commands) << test.name;
        EXPECT_EQ(second.Mailbox(), Lines{}) << test.name;
        const Lines since = EntriesSince(before);
        const std::string line =
            test.collected ? "I 1 message under a unique id an interrupted run relayed not the "
                             "same, collected as new"
                           : "I 1 message relayed by an interrupted run, not relayed again";
        EXPECT_NE(std::find(since.begin(), since.end(), line), since.end()) << test.name;
        EXPECT_FALSE(std::filesystem::exists(JournalPath())) << test.name;
    }
}

// With msgids.dat and its journal both impossible to write, the session
// whose QUIT was confirmed still ends its journal: kept, it would be applied
// again on every run, and a message that took the deleted one's unique id
// would go unrelayed. The Message-Ids stay in the run's table.
TEST_F(CollectionTest, AJournalEndsWithAConfirmedQuitWhateverElseFails) {
    std::filesystem::create_directory(MessageIdStorePath(install));
    std::filesystem::create_directory(MessageIdJournalPath(install));
    int port = 0;
    for (const std::string messageId : {"<a@example.org>", "<b@example.org>"}) {
        const std::string message =
            Mail("ann@example.com", "A", "Hello.\r\n", "Message-Id: " + messageId + "\r\n");
        EventLog log;
        stores = SessionStores();
        stores.messageIds->Open(install, std::time(nullptr), log);
        FakePop3 pop({{"1", message}}, {}, 1, port);
        port = pop.Port();
        FakeSmtp smtp({});
        Collect(pop, smtp);
        EXPECT_EQ(smtp.Delivered().size(), 1u);
        EXPECT_EQ(pop.Mailbox(), Lines{});
        EXPECT_FALSE(std::filesystem::exists(JournalPath()));
        EXPECT_TRUE(stores.messageIds->Contains(messageId));
        stores.messageIds->Close(log);
    }
    EXPECT_TRUE(Logged("E Unable to write " + MessageIdJournalPath(install)));
    EXPECT_TRUE(Logged("E Unable to create " + MessageIdStorePath(install)));
}

}  // namespace

namespace {

std::vector<FakePop3::Message> Mailbox(int count) {
    std::vector<FakePop3::Message> mailbox;
    for (int i = 1; i <= count; ++i) {
        mailbox.push_back({"u" + std::to_string(i), Mail("ann@example.com", "m" + std::to_string(i),
                                                         std::string(2000, 'x') + "\r\n")});
    }
    return mailbox;
}

Lines Subjects(const std::vector<FakeSmtp::Transaction>& delivered) {
    Lines subjects;
    for (const FakeSmtp::Transaction& transaction : delivered) {
        const std::size_t at = transaction.data.find("Subject: ");
        subjects.push_back(
            transaction.data.substr(at + 9, transaction.data.find('\r', at) - at - 9));
    }
    return subjects;
}

}  // namespace

// A server far away that announces PIPELINING gets several commands before
// it has answered the first; without the capability (CAPA refused, or a
// listing without it) never more than one is outstanding. Either way every
// message is delivered once, in order, and the mailbox ends empty.
TEST_F(CollectionTest, CommandsArePipelinedOnlyWhenTheServerAnnouncesIt) {
    const struct {
        std::vector<std::string> capabilities;
        bool pipelined;
    } cases[] = {
        {{"TOP", "UIDL", "PIPELINING", "IMPLEMENTATION stand-in"}, true},
        {{"TOP", "UIDL"}, false},
        {{}, false},
    };
    for (const auto& test : cases) {
        FakePop3::Faults faults;
        faults.capabilities = test.capabilities;
        faults.replyDelayMs = 20;
        FakePop3 pop(Mailbox(6), faults);
        FakeSmtp smtp({});
        Collect(pop, smtp);
        if (test.pipelined) {
            EXPECT_GE(pop.CommandsSentAhead(), 3);
        } else {
            EXPECT_EQ(pop.CommandsSentAhead(), 0);
        }
        EXPECT_EQ(Subjects(smtp.Delivered()), (Lines{"m1", "m2", "m3", "m4", "m5", "m6"}));
        EXPECT_EQ(pop.Mailbox(), Lines{});
        const Lines commands = pop.Commands();
        EXPECT_EQ(Only(commands, "RETR").size(), 6u);
        EXPECT_EQ(Only(commands, "DELE").size(), 6u);
        EXPECT_EQ(commands.back(), "QUIT");
        EXPECT_EQ(OfType(LogEntries(), 'E'), Lines{});
        stores = SessionStores();
    }
}

// A refusal inside a window of commands in flight ends the same way as in a
// dialogue of one command at a time: the same messages delivered, the same
// left on the server, the same errors, the same store.
TEST_F(CollectionTest, ARefusalInsideThePipelineEndsAsWithoutIt) {
    FakePop3::Faults retrRefused;
    retrRefused.refuse["RETR"] = "-ERR locked";
    FakePop3::Faults deleRefused;
    deleRefused.refuse["DELE"] = "-ERR read only";
    FakeSmtp::Replies mailRefused;
    mailRefused.mail = "451 not now";
    const struct {
        const char* name;
        FakePop3::Faults faults;
        FakeSmtp::Replies replies;
        int leaveDays;
    } cases[] = {
        {"RETR refused", retrRefused, {}, 0},
        {"DELE refused", deleRefused, {}, 0},
        {"MAIL refused", {}, mailRefused, 0},
        {"MAIL refused, left on the server", {}, mailRefused, 5},
    };
    for (const auto& test : cases) {
        struct Ending {
            Lines delivered, mailbox, errors;
            std::string store;
        } outcomes[2];
        for (int pipelined = 0; pipelined < 2; ++pipelined) {
            std::filesystem::remove(StorePath());
            stores = SessionStores();
            account.LeaveDays = test.leaveDays;
            FakePop3::Faults faults = test.faults;
            if (pipelined == 1) {
                faults.capabilities = {"PIPELINING"};
            }
            FakePop3 pop(Mailbox(6), faults);
            FakeSmtp smtp(test.replies);
            const std::size_t before = LogEntries().size();
            Collect(pop, smtp);
            const Lines since = EntriesSince(before);
            // What was in flight was read first: QUIT's reply is its own.
            auto quit = std::find(since.begin(), since.end(), "* > QUIT");
            ASSERT_NE(quit, since.end()) << test.name;
            EXPECT_EQ(quit + 1 == since.end() ? "" : quit[1], "* < +OK bye") << test.name;
            Lines errors = OfType(since, 'E');
            std::sort(errors.begin(), errors.end());
            std::string store = ReadFile(StorePath());
            // The times the store records differ between the two runs.
            for (char& c : store) {
                c = std::isdigit(static_cast<unsigned char>(c)) ? '0' : c;
            }
            outcomes[pipelined] = {Subjects(smtp.Delivered()), pop.Mailbox(), errors, store};
        }
        EXPECT_EQ(outcomes[1].delivered, outcomes[0].delivered) << test.name;
        EXPECT_EQ(outcomes[1].mailbox, outcomes[0].mailbox) << test.name;
        EXPECT_EQ(outcomes[1].errors, outcomes[0].errors) << test.name;
        EXPECT_EQ(outcomes[1].store, outcomes[0].store) << test.name;
    }
}

// A server that dies in the middle of a message while later ones are on
// their way resets the connection, and what was on its way is gone: fewer
// messages may be delivered than without pipelining, but none is deleted
// (no QUIT), and the next session delivers the rest, each exactly once.
TEST_F(CollectionTest, AConnectionCutInsideThePipelineLosesNothing) {
    for (const int leaveDays : {0, 5}) {
        std::filesystem::remove(StorePath());
        std::filesystem::remove(JournalPath());
        account.LeaveDays = leaveDays;
        FakePop3::Faults cut;
        cut.capabilities = {"PIPELINING"};
        cut.dropInRetrOf = 4;
        cut.dropAfterBytes = 30;
        FakePop3 broken(Mailbox(6), cut);
        FakeSmtp smtp({});
        stores = SessionStores();
        Collect(broken, smtp);
        Lines delivered = Subjects(smtp.Delivered());
        EXPECT_LE(delivered.size(), 3u) << leaveDays;
        EXPECT_EQ(broken.Mailbox().size(), 6u) << leaveDays;

        FakePop3::Faults pipelining;
        pipelining.capabilities = {"PIPELINING"};
        FakePop3 again(Mailbox(6), pipelining);
        FakeSmtp smtpAgain({});
        stores = SessionStores();
        Collect(again, smtpAgain);
        for (const std::string& subject : Subjects(smtpAgain.Delivered())) {
            delivered.push_back(subject);
        }
        EXPECT_EQ(delivered, (Lines{"m1", "m2", "m3", "m4", "m5", "m6"})) << leaveDays;
        EXPECT_EQ(again.Mailbox().size(), leaveDays == 0 ? 0u : 6u) << leaveDays;
    }
}

// A listing that gives two messages one id: the second is not taken for the
// first (it was once left unrelayed), with the RETRs in flight as ever.
TEST_F(CollectionTest, MessagesSharingAnIdAreEachRelayedInThePipeline) {
    account.LeaveDays = 5;
    FakePop3::Faults pipelining;
    pipelining.capabilities = {"PIPELINING"};
    std::vector<FakePop3::Message> mailbox = Mailbox(3);
    mailbox[2].uniqueId = "u1";
    FakePop3 pop(mailbox, pipelining);
    FakeSmtp smtp({});
    Collect(pop, smtp);
    EXPECT_EQ(Subjects(smtp.Delivered()), (Lines{"m1", "m2", "m3"}));
    EXPECT_EQ(Only(pop.Commands(), "RETR").size(), 3u);  // all three were asked for at once
    EXPECT_EQ(pop.Mailbox(), Lines{});
}

// An SMTP server that offers PIPELINING gets RSET, MAIL FROM and every RCPT
// TO of a message at once; with a refusal anywhere in that group (and the
// fallbacks it calls for) it records the same transactions, and the same
// messages stay on the POP3 server, as a server that takes one at a time.
TEST_F(CollectionTest, TheSmtpEnvelopeIsPipelinedWhenTheServerOffersIt) {
    auto refuse = [](const std::string& who, const std::string& code) {
        return [who, code](const std::string& address) {
            return address == who ? code : std::string("250 ok");
        };
    };
    FakeSmtp::Replies senderRefused;
    senderRefused.mailFor = refuse("dora@partner.example.org", "550 not you");
    FakeSmtp::Replies recipientRefused;
    recipientRefused.rcpt = refuse("bob@example.com", "550 no such user");
    FakeSmtp::Replies recipientRefusedForNow;
    recipientRefusedForNow.rcpt = refuse("carol@example.com", "451 later");
    FakeSmtp::Replies resetRefused;
    resetRefused.rset = "421 closing";
    const struct {
        const char* name;
        FakeSmtp::Replies replies;
    } cases[] = {
        {"all accepted", {}},
        {"sender refused", senderRefused},
        {"a recipient refused", recipientRefused},
        {"a recipient refused for now", recipientRefusedForNow},
        {"RSET refused", resetRefused},
    };
    auto transactions = [](const std::vector<FakeSmtp::Transaction>& delivered) {
        Lines seen;
        for (const FakeSmtp::Transaction& transaction : delivered) {
            // A fallback recipient comes after those sent ahead with it.
            Lines sorted = transaction.recipients;
            std::sort(sorted.begin(), sorted.end());
            std::string recipients;
            for (const std::string& recipient : sorted) {
                recipients += recipient + " ";
            }
            seen.push_back(transaction.sender + " -> " + recipients + "(" +
                           std::to_string(transaction.data.size()) + " bytes)");
        }
        return seen;
    };
    for (const auto& test : cases) {
        Lines outcomes[2];
        for (int pipelined = 0; pipelined < 2; ++pipelined) {
            stores = SessionStores();
            std::vector<FakePop3::Message> mailbox;
            for (const char* subject : {"m1", "m2"}) {
                mailbox.push_back({subject, Mail("ann@example.com, bob@example.com", subject,
                                                 "Hello.\r\n", "Cc: carol@example.com\r\n")});
            }
            FakePop3 pop(mailbox, {});
            FakeSmtp::Replies replies = test.replies;
            replies.pipelining = pipelined == 1;
            replies.replyDelayMs = 10;
            FakeSmtp smtp(replies);
            const std::size_t before = LogEntries().size();
            Collect(pop, smtp);
            Lines outcome = transactions(smtp.Delivered());
            for (const std::string& entry : EntriesSince(before)) {
                if (entry[0] == 'E' || entry[0] == 'W' || entry.rfind("I Message", 0) == 0) {
                    outcome.push_back(entry);
                }
            }
            std::sort(outcome.begin(), outcome.end());
            for (const std::string& left : pop.Mailbox()) {
                outcome.push_back("left " + left);
            }
            outcomes[pipelined] = outcome;
            if (pipelined == 1 && std::string(test.name) == "all accepted") {
                EXPECT_GE(smtp.CommandsSentAhead(), 8);  // 4 a message, but for the last
            }
        }
        EXPECT_EQ(outcomes[1], outcomes[0]) << test.name;
    }
}

namespace {

std::vector<std::string> OnlyIpv6(const std::string& name) {
    return name == "ipv6-only.test" ? std::vector<std::string>{"::1"} : std::vector<std::string>{};
}

}  // namespace

// A server that builds unique ids from a few header fields gives messages
// without them one id. The listing is not trusted then: the new message is
// collected at once instead of waiting behind the first one's LeaveDays (a
// copy of the first is known by its Message-Id).
TEST_F(CollectionTest, AListingThatNamesAnIdTwiceIsNotTrustedForTheSession) {
    account.LeaveDays = 5;
    const std::string first =
        Mail("ann@example.com", "first", "Hello.\r\n", "Message-Id: <a@x>\r\n");
    const std::string second =
        Mail("ann@example.com", "second", "Hello.\r\n", "Message-Id: <b@x>\r\n");
    FakePop3 pop({{"same", first}}, {});
    FakeSmtp smtp({});
    Collect(pop, smtp);
    ASSERT_EQ(Subjects(smtp.Delivered()), Lines{"first"});
    const std::size_t before = LogEntries().size();
    FakePop3 again({{"same", first}, {"same", second}, {"same", second}}, {});
    FakeSmtp smtpAgain({});
    Collect(again, smtpAgain);
    EXPECT_EQ(Subjects(smtpAgain.Delivered()), Lines{"second"});
    EXPECT_EQ(again.Mailbox(), Lines{});
    EXPECT_EQ(OfType(EntriesSince(before), 'W'),
              Lines{"W Pop server 127.0.0.1 lists unique id same twice, account ann collected as "
                    "without UIDL"});
}

// Dovecot listening on ::1 only: reached by a bracketed literal, and by a
// name that resolves to that address alone; the log shows the bracketed form.
TEST_F(CollectionTest, AServerOnIpv6IsReachedByLiteralAndByName) {
    Pop3ServerProcess dovecot(home.File("pop3"), {"ann:secret"}, nullptr, "::1");
    const std::string port = std::to_string(dovecot.Port());
    dovecot.Drop("ann", "m1", Mail("ann@example.com", "by literal"));
    FakeSmtp smtp({});
    const Lines entries = CollectFrom("[::1]:" + port, smtp);
    ASSERT_EQ(Subjects(smtp.Delivered()), Lines{"by literal"});
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "I Connecting to pop server [::1]:" + port + ", account ann"),
              entries.end());
    EXPECT_EQ(dovecot.Count("ann"), 0);

    SetResolverForTesting(OnlyIpv6);
    dovecot.Drop("ann", "m2", Mail("ann@example.com", "by name"));
    FakeSmtp again({});
    stores = SessionStores();
    CollectFrom("ipv6-only.test:" + port, again);
    SetResolverForTesting(nullptr);
    EXPECT_EQ(Subjects(again.Delivered()), Lines{"by name"});
    EXPECT_EQ(dovecot.Count("ann"), 0);
}

// An address with its zone, over TLS: the certificate names the address,
// which is checked without the zone (the zone names this machine's
// interface, not the server).
TEST_F(CollectionTest, AZonedIpv6AddressIsCheckedWithoutItsZoneOverTls) {
    const TestAuthority authority(home.File("authority"), "Gannet Test CA");
    const TlsFiles certificate = authority.Issue("server", {"IP:::1"});
    Pop3ServerProcess dovecot(home.File("pop3"), {"ann:secret"}, &certificate, "::1");
    dovecot.Drop("ann", "m1", Mail("ann@example.com", "zoned"));
    account.PopSecurity = kPopImplicitTls;
    global.TlsCaFile = authority.Certificate();
    FakeSmtp smtp({});
    const Lines entries = CollectFrom("[::1%lo]:" + std::to_string(dovecot.TlsPort()), smtp);
    EXPECT_EQ(Subjects(smtp.Delivered()), Lines{"zoned"});
    EXPECT_EQ(OfType(entries, 'E'), Lines{});
    EXPECT_EQ(dovecot.Count("ann"), 0);
}
