// The SMTP client against scripted servers (every error path) and a real
// server with AUTH LOGIN required (the success path).
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "collector/relay/routing_rules.h"
#include "collector/smtp/smtp_client.h"
#include "common/base64.h"
#include "common/encrypter.h"
#include "common/event_log.h"
#include "common/event_log_testing.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "net/win_socket.h"
#include "tests/support/logged_test.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/scripted_server.h"

namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// This pause is passed to the client as its wait between connection attempts;
// ThreeRefusalsEndTheSession checks for at least three of them.
constexpr milliseconds kShortPause{500};

// The buffer is zeroed and gethostname is limited to 128 bytes, so byte 129 keeps a terminator
// even if the name is cut.
std::string HostName() {
    char name[129] = {};
    gethostname(name, 128);
    return name;
}

class SmtpClientTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        settings.SmtpServer = "127.0.0.1";
        settings.SmtpUseDunAddress = 0;
        // In milliseconds, as loaded settings have them: the defaults of the
        // bare structure (30 ms) time out on a loaded machine.
        settings.SmtpRxTimeout = settings.SmtpTxTimeout = 5000;
    }

    // Runs ConnectSmtp against a server answering with these replies.
    bool ConnectTo(std::vector<std::string> replies) {
        // The peer answers with the replies in order and records every line it receives in
        // transcript. The port must be set in settings before ConnectSmtp reads it.
        peer = std::make_unique<LoopbackPeer>(Replies(std::move(replies), transcript));
        settings.SmtpPort = static_cast<std::uint32_t>(peer->Port());
        return client.ConnectSmtp();
    }

    // What the server received, once the client has closed.
    Lines Received() {
        // Disconnecting first lets the peer's script see the end of the stream, so Accepted can
        // return and the transcript is complete.
        connection.Disconnect();
        peer->Accepted();
        return transcript.Lines();
    }

    // The error and warning lines logged after the first `before` entries.
    Lines Said(std::size_t before) {
        Lines said;
        const Lines entries = LogEntries();
        for (std::size_t i = before; i < entries.size(); ++i) {
            if (entries[i][0] == 'E' || entries[i][0] == 'W') {
                said.push_back(entries[i]);
            }
        }
        return said;
    }

    GlobalSettings settings;
    EventLog log;
    Transcript transcript;
    // Destroyed after the client's connection, whose close ends its script.
    std::unique_ptr<LoopbackPeer> peer;
    WinSocket connection{SOCK_STREAM, 0, 5000, 5000};
    SmtpClient client{connection, settings, log, kShortPause};
    const std::string ehlo = "EHLO " + HostName();
};

TEST_F(SmtpClientTest, AGreetingOtherThan220GoesOnWithoutEhlo) {
    // A greeting other than 220 sends nothing at all, yet ConnectSmtp still returns true.
    EXPECT_TRUE(ConnectTo({"554 not now"}));
    EXPECT_EQ(Received(), Lines{});
    EXPECT_EQ(LogTexts(),
              (Lines{"Connecting to smtp server 127.0.0.1:" + std::to_string(settings.SmtpPort),
                     "< 554 not now"}));
}

TEST_F(SmtpClientTest, ARefusedEhloFallsBackToHeloHarbor) {
    // The refused EHLO is followed by "HELO harbor", whose 250 lets the session go on.
    EXPECT_TRUE(ConnectTo({"220 ready", "502 what", "250 hello"}));
    EXPECT_EQ(Received(), (Lines{ehlo, "HELO harbor"}));
}

TEST_F(SmtpClientTest, ARefusedHeloEndsTheSession) {
    EXPECT_FALSE(ConnectTo({"220 ready", "502 what", "550 no"}));
}

TEST_F(SmtpClientTest, DisabledEhloGreetsWithHeloAndNeverAuthenticates) {
    // SmtpDisableEhlo sends HELO straight away, and AUTH is never tried even though SmtpAuth asks
    // for it.
    settings.SmtpDisableEhlo = 1;
    settings.SmtpAuth = 1;
    EXPECT_TRUE(ConnectTo({"220 ready", "250 hello", "221 bye"}));
    client.Quit();
    EXPECT_EQ(Received(), (Lines{"HELO harbor", "QUIT"}));
}

TEST_F(SmtpClientTest, AuthOfferedButNotWantedIsNotUsed) {
    // SmtpAuth is still 0 from the bare structure, so the offered AUTH is ignored.
    EXPECT_TRUE(ConnectTo({"220 ready", "250-mail\r\n250 AUTH LOGIN PLAIN"}));
    EXPECT_EQ(Received(), Lines{ehlo});
}

TEST_F(SmtpClientTest, AuthWantedButNotOfferedWarnsOnceAndGoesOn) {
    settings.SmtpAuth = 1;
    EXPECT_TRUE(ConnectTo({"220 ready", "250-mail\r\n250 SIZE 1000"}));
    EXPECT_EQ(Received(), Lines{ehlo});
    Lines entries = LogEntries();
    // The warning must appear exactly once.
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         "W 127.0.0.1 does not support ESMTP authentication"),
              1);
}

TEST_F(SmtpClientTest, LoginIsChosenOverPlainAndKeepsThePasswordOutOfTheLog) {
    settings.SmtpAuth = 1;
    settings.SmtpAuthUser = "relay";
    settings.SmtpAuthPass = "s3cret";
    // LOGIN is chosen even though PLAIN is listed first. Its challenges are Base64, and the log
    // shows "<keep it quiet>" where the password goes.
    EXPECT_TRUE(ConnectTo({"220 ready", "250-mail\r\n250-AUTH PLAIN LOGIN\r\n250 HELP",
                           "334 " + Base64Encode("Username:"), "334 " + Base64Encode("Password:"),
                           "235 welcome"}));
    EXPECT_EQ(Received(),
              (Lines{ehlo, "AUTH LOGIN", Base64Encode("relay"), Base64Encode("s3cret")}));
    Lines texts = LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<keep it quiet>"), texts.end());
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find(Base64Encode("s3cret")), std::string::npos) << text;
    }
}

TEST_F(SmtpClientTest, PlainIsAPromptedDialogueInClearText) {
    settings.SmtpAuth = 1;
    settings.SmtpAuthUser = "relay";
    settings.SmtpAuthPass = "s3cret";
    // An "AUTH=PLAIN" line counts as an offer. The prompt is matched whatever its case
    // ("username:"), and both credentials go unencoded.
    EXPECT_TRUE(ConnectTo({"220 ready", "250-mail\r\n250 AUTH=PLAIN",
                           "334 username:", "334 Password:", "235 welcome"}));
    EXPECT_EQ(Received(), (Lines{ehlo, "AUTH PLAIN", "relay", "s3cret"}));
    for (const std::string& text : LogTexts()) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
}

// No provider lies beside the test program, as none ships with the suite.
TEST_F(SmtpClientTest, MsnAnywhereInTheReplyIsChosenAndFailsWithoutAProvider) {
    settings.SmtpAuth = 1;
    // X-MSN-SUPPORT appears on a line other than the AUTH one and is still chosen over LOGIN and
    // PLAIN.
    EXPECT_FALSE(ConnectTo({"220 ready", "250-mail\r\n250-AUTH LOGIN PLAIN\r\n250 X-MSN-SUPPORT"}));
    EXPECT_EQ(Received(), (Lines{ehlo, "QUIT"}));
    Lines entries = LogEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "E Unable to load sercurity/secur32.dll, error 2"),
              entries.end());
    // The server was never asked, so it refused nothing.
    for (const std::string& entry : entries) {
        EXPECT_EQ(entry.find("Authentication with"), std::string::npos) << entry;
    }
}

// The final reply may already wait in the receive buffer (a server that
// answers early): the end of the data must leave all the same.
TEST_F(SmtpClientTest, TheEndOfDataIsSentBeforeTheFinalReplyIsRead) {
    std::promise<std::string> arrived;
    peer = std::make_unique<LoopbackPeer>([&arrived](int fd) {
        SendAll(fd, "220 ready\r\n");
        ReceiveLine(fd);  // EHLO
        SendAll(fd, "250 hello\r\n");
        ReceiveLine(fd);  // DATA
        // 354 and 250 are sent together, so the final reply is already waiting before the client
        // sends its data.
        SendAll(fd, "354 go ahead\r\n250 queued\r\n");
        std::string data;
        while (std::optional<std::string> line = ReceiveLine(fd)) {
            data += *line + "\n";
            if (*line == ".") {
                break;
            }
        }
        arrived.set_value(data);
        ReceiveAll(fd);
    });
    settings.SmtpPort = static_cast<std::uint32_t>(peer->Port());
    ASSERT_TRUE(client.ConnectSmtp());
    std::future<std::string> data = arrived.get_future();
    ASSERT_TRUE(client.StartData());
    client.SendData("Subject: early\r\n\r\nHi.\r\n");
    // EndData returns the code of the final reply.
    EXPECT_EQ(client.EndData(), 250);
    // Nothing else is sent: only an explicit flush can have brought the data.
    const std::future_status status = data.wait_for(std::chrono::seconds(3));
    connection.Disconnect();
    peer->Accepted();
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_EQ(data.get(), "Subject: early\n\nHi.\n.\n");
}

struct WrongChallenge {
    std::string mechanism;
    std::vector<std::string> replies;
    std::string logged;  // the dialogue's own complaint, if any
};

// Every refused log-in ends with one error line naming the server and its
// last reply, and a QUIT: nothing is collected, and the day log says why.
TEST_F(SmtpClientTest, AnUnexpectedChallengeOrRefusalFailsTheLogInWithAnErrorLineAndQuit) {
    // LOGIN decodes an unexpected challenge and names it in its complaint, while PLAIN's
    // complaints leave the text out. A plain refusal has no complaint of its own, only the
    // authentication error.
    const std::vector<WrongChallenge> cases = {
        {"LOGIN", {"334 " + Base64Encode("Login:")}, "E Expected username request, got Login:"},
        {"LOGIN",
         {"334 " + Base64Encode("Username:"), "334 " + Base64Encode("Secret:")},
         "E Expected password request, got Secret:"},
        {"PLAIN", {"334 Who are you?"}, "E Expected username request"},
        {"PLAIN", {"334 Username:", "334 Secret:"}, "E Expected password request"},
        {"LOGIN", {"504 not that one"}, ""},
        {"LOGIN",
         {"334 " + Base64Encode("Username:"), "334 " + Base64Encode("Password:"),
          "535 5.7.8 credentials invalid"},
         ""},
        {"PLAIN", {"334 Username:", "334 Password:", "535 no"}, ""},
    };
    settings.SmtpAuth = 1;
    for (const WrongChallenge& test : cases) {
        // A single-line EHLO reply offers just the mechanism under test.
        std::vector<std::string> replies = {"220 ready", "250 AUTH " + test.mechanism};
        replies.insert(replies.end(), test.replies.begin(), test.replies.end());
        const std::size_t before = LogEntries().size();
        EXPECT_FALSE(ConnectTo(replies)) << test.replies.back();
        EXPECT_EQ(Received().back(), "QUIT") << test.replies.back();
        // The fixture's socket is reset so the next case can connect again.
        connection.Reset(SOCK_STREAM, 0);
        Lines entries = LogEntries();
        Lines errors;
        std::copy_if(entries.begin() + static_cast<long>(before), entries.end(),
                     std::back_inserter(errors), [](const std::string& e) { return e[0] == 'E'; });
        Lines expected;
        if (!test.logged.empty()) {
            expected.push_back(test.logged);
        }
        expected.push_back("E Authentication with smtp server 127.0.0.1 failed: " +
                           test.replies.back());
        EXPECT_EQ(errors, expected);
    }
}

TEST_F(SmtpClientTest, AServerUpOnlyAtTheThirdAttemptIsReachedAfterTwoWarnings) {
    LoopbackPeer::Options late;
    // Attempts start at about 0, 500 and 1000 ms with the 500 ms pause, so only the third falls
    // after 750 ms.
    late.listenAfter = milliseconds(750);  // between the second and the third attempt
    peer = std::make_unique<LoopbackPeer>(Replies({"220 ready", "250 mail"}, transcript), late);
    settings.SmtpPort = static_cast<std::uint32_t>(peer->Port());
    EXPECT_TRUE(client.ConnectSmtp());
    std::string refused = "W Socket error 10061 connecting to 127.0.0.1, retrying";
    Lines entries = LogEntries();
    ASSERT_GE(entries.size(), 3u);
    // Entry 0 is the "Connecting" line, so the two warnings are entries 1 and 2.
    EXPECT_EQ(Lines(entries.begin() + 1, entries.begin() + 3), (Lines{refused, refused}));
    EXPECT_EQ(Received(), Lines{ehlo});
}

TEST_F(SmtpClientTest, ThreeRefusalsEndTheSession) {
    settings.SmtpPort = static_cast<std::uint32_t>(ClosedPort());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ConnectSmtp());
    // A pause follows every refused attempt, including the last, so the whole call takes at least
    // 1.5 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * kShortPause);  // a pause after each
    EXPECT_EQ(LogEntries(),
              (Lines{"I Connecting to smtp server 127.0.0.1:" + std::to_string(settings.SmtpPort),
                     "W Socket error 10061 connecting to 127.0.0.1, retrying",
                     "W Socket error 10061 connecting to 127.0.0.1, retrying",
                     "E Socket error 10061 connecting to 127.0.0.1, aborting"}));
}

TEST_F(SmtpClientTest, ABrokenDialogueIsASocketErrorWithTheServer) {
    // The server hangs up instead of answering EHLO.
    peer = std::make_unique<LoopbackPeer>([](int fd) {
        SendAll(fd, "220 ready\r\n");
        ReceiveLine(fd);
    });
    settings.SmtpPort = static_cast<std::uint32_t>(peer->Port());
    EXPECT_FALSE(client.ConnectSmtp());
    Lines entries = LogEntries();
    // The peer closes after reading EHLO. The failure is logged as a socket warning about the
    // server, and ConnectSmtp returns false.
    EXPECT_EQ(entries.back(), "W Socket error 10057 communicating with smtp server 127.0.0.1");
}

TEST_F(SmtpClientTest, ARefusedRecipientFallsBackToTheDefaultMailboxOnce) {
    RoutingRules noMapping({}, {}, "", "", log);
    // Replies in order: ann 550, postmaster 250; POSTMASTER 550; bob 550, postmaster 550; RSET
    // 250.
    ASSERT_TRUE(
        ConnectTo({"220 ready", "250 mail", "550 no such user", "250 ok", "550 no such user",
                   "550 no such user", "550 no postmaster either", "250 reset"}));
    EXPECT_TRUE(client.SendRecipient("ann@example.com", "postmaster", noMapping));
    // POSTMASTER matches the default mailbox whatever its case, so its refusal is final and no
    // fallback RCPT follows.
    EXPECT_FALSE(client.SendRecipient("POSTMASTER", "postmaster", noMapping));
    EXPECT_FALSE(client.SendRecipient("bob@example.com", "postmaster", noMapping));
    EXPECT_TRUE(client.ResetSmtp());
    EXPECT_EQ(Received(), (Lines{ehlo, "RCPT TO:<ann@example.com>", "RCPT TO:<postmaster>",
                                 "RCPT TO:<POSTMASTER>", "RCPT TO:<bob@example.com>",
                                 "RCPT TO:<postmaster>", "RSET"}));
}

TEST_F(SmtpClientTest, TheRecipientIsMappedButTheDefaultMailboxIsNot) {
    // The mapping "@local.test" rewrites ann's address, but the fallback RCPT names plain
    // postmaster.
    RoutingRules mapping({}, {}, "", "@local.test", log);
    ASSERT_TRUE(ConnectTo({"220 ready", "250 mail", "550 no", "250 ok"}));
    EXPECT_TRUE(client.SendRecipient("ann@example.com", "postmaster", mapping));
    EXPECT_EQ(Received(), (Lines{ehlo, "RCPT TO:<ann@local.test>", "RCPT TO:<postmaster>"}));
}

struct ReplyCase {
    std::string sent;
    int code;
    std::string reply;
};

TEST_F(SmtpClientTest, RepliesAreReadWholeAndBadOnesGiveNoCode) {
    const std::string longLine = "250 " + std::string(400, 'x');
    // A multiline reply keeps the CRLFs between its lines but not the last one. A 404-character
    // line is cut to 253 characters, and the following 251 line is not read into that reply. An
    // empty or non-numeric reply gives 0, and "25" gives 25.
    const std::vector<ReplyCase> cases = {
        {"250 ok\r\n", 250, "250 ok"},
        {"250-one\r\n250-two\r\n250 three\r\n", 250, "250-one\r\n250-two\r\n250 three"},
        {longLine + "\r\n" + "251 next\r\n", 250, longLine.substr(0, 253)},
        {"\r\n", 0, ""},
        {"hello there\r\n", 0, "hello there"},
        {"25\r\n", 25, "25"},
    };
    for (const ReplyCase& test : cases) {
        LoopbackPeer server([&](int fd) { SendAll(fd, test.sent); });
        WinSocket stream(SOCK_STREAM, 0, 5000, 5000);
        SmtpClient reader(stream, settings, log);
        stream.Connect("127.0.0.1", server.Port());
        std::string reply;
        EXPECT_EQ(reader.ReadSmtpReply(reply), test.code) << test.sent.substr(0, 20);
        EXPECT_EQ(reply, test.reply);
    }
}

TEST_F(SmtpClientTest, AReplyThatNeverEndsIsRefusedInsteadOfFillingMemory) {
    std::atomic<bool> stop{false};
    // The peer sends continuation lines until stopped, so the reply never ends. ReadSmtpReply must
    // give 0 rather than keep growing the reply.
    LoopbackPeer endless([&](int fd) {
        const std::string lines = [] {
            std::string text;
            for (int i = 0; i < 100; ++i) {
                text += "250-more\r\n";
            }
            return text;
        }();
        while (!stop) {
            if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) <= 0) {
                return;
            }
        }
    });
    WinSocket stream(SOCK_STREAM, 0, 5000, 5000);
    SmtpClient reader(stream, settings, log);
    stream.Connect("127.0.0.1", endless.Port());
    std::string reply;
    EXPECT_EQ(reader.ReadSmtpReply(reply), 0);
    // The flag is set and then the socket is reset, so the peer's blocked send fails and its
    // thread returns.
    stop = true;
    stream.Reset(SOCK_STREAM, 0);
}

// The real server, with AUTH LOGIN required and the credentials taken
// scrambled from the settings.
// STARTTLS that cannot be had says why, with the server's reply: not
// offered, refused, or a greeting or EHLO refused before it could be asked.
// SmtpSecurity 2 ends the session; 1 goes on in plain text after a refusal,
// with a warning, but never with credentials.
TEST_F(SmtpClientTest, StartTlsNotHadSaysWhyAndNoCredentialFollowsARefusal) {
    // Each case sets SmtpSecurity (2 means the session cannot go on without TLS, 1 means it goes
    // on without TLS when it is not had) and SmtpAuth. It checks whether ConnectSmtp goes on, what
    // the server received and the exact error or warning lines.
    const std::string offered = "250-mail\r\n250-STARTTLS\r\n250 AUTH LOGIN";
    const struct {
        const char* name;
        std::uint32_t security;
        std::uint32_t auth;
        Lines replies;
        bool goesOn;
        Lines sent;
        Lines said;  // the error and warning lines
    } cases[] = {
        {"greeting refused, required",
         2,
         0,
         {"554 not now", "221 bye"},
         false,
         {"QUIT"},
         {"E Smtp server 127.0.0.1 greeted with 554 not now, no STARTTLS, nothing collected"}},
        {"EHLO refused, required",
         2,
         0,
         {"220 ready", "502 what", "221 bye"},
         false,
         {ehlo, "QUIT"},
         {"E Smtp server 127.0.0.1 refused EHLO with 502 what, no STARTTLS, nothing collected"}},
        {"not offered, required",
         2,
         0,
         {"220 ready", "250-mail\r\n250 AUTH LOGIN", "221 bye"},
         false,
         {ehlo, "QUIT"},
         {"E STARTTLS not offered by smtp server 127.0.0.1, nothing collected"}},
        {"refused, required",
         2,
         0,
         {"220 ready", offered, "454 TLS not available", "221 bye"},
         false,
         {ehlo, "STARTTLS", "QUIT"},
         {"E STARTTLS refused by smtp server 127.0.0.1: 454 TLS not available, nothing "
          "collected"}},
        {"refused, when offered",
         1,
         0,
         {"220 ready", offered, "454 TLS not available"},
         true,
         {ehlo, "STARTTLS"},
         {"W STARTTLS refused by smtp server 127.0.0.1: 454 TLS not available, going on "
          "without TLS"}},
        {"refused, when offered, with a log-in",
         1,
         1,
         {"220 ready", offered, "454 TLS not available", "221 bye"},
         false,
         {ehlo, "STARTTLS", "QUIT"},
         {"E STARTTLS refused by smtp server 127.0.0.1: 454 TLS not available, no credentials "
          "sent in the clear, nothing collected"}},
        {"not offered, when offered", 1, 0, {"220 ready", "250 mail"}, true, {ehlo}, {}},
        {"greeting refused, when offered", 1, 0, {"554 not now"}, true, {}, {}},
    };
    // The credentials are set for every case, but they matter only where auth is 1. Those cases
    // show that no AUTH follows a refusal.
    settings.SmtpAuthUser = "relay";
    settings.SmtpAuthPass = "relay-pw";
    for (const auto& test : cases) {
        settings.SmtpSecurity = test.security;
        settings.SmtpAuth = test.auth;
        Transcript sent;
        LoopbackPeer server(Replies(test.replies, sent));
        settings.SmtpPort = static_cast<std::uint32_t>(server.Port());
        WinSocket socket(SOCK_STREAM, 0, 5000, 5000);
        SmtpClient smtp(socket, settings, log, kShortPause);
        const std::size_t before = LogEntries().size();
        EXPECT_EQ(smtp.ConnectSmtp(), test.goesOn) << test.name;
        // Disconnecting before Accepted lets the peer's script finish.
        socket.Disconnect();
        server.Accepted();
        EXPECT_EQ(sent.Lines(), test.sent) << test.name;
        EXPECT_EQ(Said(before), test.said) << test.name;
    }
}

// STARTTLS offered and accepted, and then a handshake that fails (a server
// whose TLS is broken): SmtpSecurity 1 goes on without TLS over a fresh
// connection that does not ask again, with one warning naming the TLS
// error; with a log-in, or with SmtpSecurity 2, nothing is collected.
TEST_F(SmtpClientTest, AFailedStartTlsHandshakeGoesOnInPlainTextOnlyWhenAllowed) {
    const struct {
        const char* name;
        std::uint32_t security;
        std::uint32_t auth;
        bool goesOn;
        Lines sent;
        std::string said;  // the one error or warning line, up to the TLS error
        std::string saidEnd;
    } cases[] = {
        {"when offered",
         1,
         0,
         true,
         {ehlo, "STARTTLS", ehlo},
         "W TLS with smtp server 127.0.0.1 failed: ",
         ", going on without TLS"},
        {"when offered, with a log-in",
         1,
         1,
         false,
         {ehlo, "STARTTLS"},
         "E TLS with smtp server 127.0.0.1 failed: ",
         ", no credentials sent in the clear, nothing collected"},
        {"required",
         2,
         0,
         false,
         {ehlo, "STARTTLS"},
         "E TLS with smtp server 127.0.0.1 failed: ",
         ""},
    };
    settings.SmtpAuthUser = "relay";
    settings.SmtpAuthPass = "relay-pw";
    for (const auto& test : cases) {
        settings.SmtpSecurity = test.security;
        settings.SmtpAuth = test.auth;
        Transcript sent;
        LoopbackPeer::Options options;
        // Only the case that goes on without TLS opens a second connection.
        options.connections = test.goesOn ? 2 : 1;
        LoopbackPeer server(
            [&sent](int accepted) {
                SendAll(accepted, "220 ready\r\n");
                while (std::optional<std::string> line = ReceiveLine(accepted)) {
                    sent.Add(*line);
                    if (line->compare(0, 4, "EHLO") == 0) {
                        SendAll(accepted, "250-mail\r\n250 STARTTLS\r\n");
                    } else if (*line == "STARTTLS") {
                        SendAll(accepted, "220 go ahead\r\n");
                        char hello[4096];
                        // The peer reads the client's handshake hello and answers with text that
                        // is not TLS, so the handshake fails.
                        recv(accepted, hello, sizeof hello, 0);
                        SendAll(accepted, "this is not TLS\r\n");
                        return;
                    } else {
                        SendAll(accepted, "221 bye\r\n");
                        return;
                    }
                }
            },
            options);
        settings.SmtpPort = static_cast<std::uint32_t>(server.Port());
        WinSocket socket(SOCK_STREAM, 0, 5000, 5000);
        SmtpClient smtp(socket, settings, log, kShortPause);
        const std::size_t before = LogEntries().size();
        EXPECT_EQ(smtp.ConnectSmtp(), test.goesOn) << test.name;
        socket.Disconnect();
        EXPECT_EQ(server.Accepted(), options.connections) << test.name;
        Lines lines = sent.Lines();
        // Only the expected prefix is compared, because the second connection may send more. The
        // count of STARTTLS below shows it is never asked for again.
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + std::min(lines.size(), test.sent.size())),
                  test.sent)
            << test.name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "STARTTLS"), 1) << test.name;
        const Lines said = Said(before);
        ASSERT_EQ(said.size(), 1u) << test.name << ::testing::PrintToString(said);
        EXPECT_EQ(said[0].substr(0, test.said.size()), test.said) << test.name;
        // The line must be longer than its fixed start and end together, so some TLS error text
        // stands between them.
        EXPECT_GT(said[0].size(), test.said.size() + test.saidEnd.size()) << said[0];
        EXPECT_EQ(said[0].substr(said[0].size() - test.saidEnd.size()), test.saidEnd) << said[0];
    }
}

// A message naming some 200,000 recipients, to a server that answers each
// command at once with a send that blocks: the envelope goes in groups, the
// replies of one read before the next is sent, so the two sides never wait
// for each other (with everything sent at once, both stopped on full socket
// buffers until the send time-out).
TEST_F(SmtpClientTest, AHugeEnvelopeGoesInGroupsToAServerThatBlocksOnItsReplies) {
    constexpr int kRecipients = 200000;
    std::atomic<int> answered{0};
    std::atomic<int> mostAhead{0};
    peer = std::make_unique<LoopbackPeer>([&](int accepted) {
        // Small socket buffers make the peer's replies block quickly when the client does not read
        // them.
        const int small = 4096;
        setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(accepted, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        SendAll(accepted, "220 ready\r\n");
        ReceiveLine(accepted);
        SendAll(accepted, "250-mail\r\n250 PIPELINING\r\n");
        const std::string padding(60, '.');
        int sinceLastRead = 0;
        while (std::optional<std::string> line = ReceiveLine(accepted)) {
            if (*line == "QUIT") {
                SendAll(accepted, "221 bye\r\n");
                return;
            }
            int waiting = 0;
            // Bytes already waiting after a command is read mean the client sent ahead of the
            // replies. sinceLastRead counts how many commands in a row arrived that way.
            ioctl(accepted, FIONREAD, &waiting);
            sinceLastRead = waiting > 0 ? sinceLastRead + 1 : 0;
            mostAhead = std::max(mostAhead.load(), sinceLastRead);
            SendAll(accepted, "250 2.1.5 accepted " + padding + "\r\n");
            ++answered;
        }
    });
    settings.SmtpPort = static_cast<std::uint32_t>(peer->Port());
    WriteParameter("Logging", 0x37u);  // 400,000 exchange lines would only slow the test
    // The log is restarted so that the Logging value just written takes effect.
    RestartLogForTesting();
    ASSERT_TRUE(client.ConnectSmtp());
    std::vector<std::string> targets;
    for (int i = 0; i < kRecipients; ++i) {
        targets.push_back("recipient-" + std::to_string(i) + "@example.com");
    }
    RoutingRules rules({}, {"*"}, "", "", log);
    client.SendEnvelopeAhead("dora@partner.example.org", targets);
    EXPECT_TRUE(client.ResetSmtp());
    EXPECT_TRUE(client.SendSender("dora@partner.example.org"));
    for (const std::string& target : targets) {
        ASSERT_TRUE(client.SendRecipient(target, "postmaster", rules)) << target;
    }
    client.Quit();
    connection.Disconnect();
    peer->Accepted();
    // answered counts each command after EHLO except QUIT: one per recipient plus two.
    EXPECT_EQ(answered, kRecipients + 2);
    // The client never runs a full group ahead of the replies it has read.
    EXPECT_LT(mostAhead, static_cast<int>(SmtpClient::kEnvelopeGroup));
}

// Starts a real SMTP server requiring a log-in as "relay" and writes the parameters, with the user
// name encrypted. LoadSettings reads and decrypts them the way a session would, so each test
// decides the password it stores.
class RealSmtpServerTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        server = std::make_unique<SmtpServerProcess>(home.File("smtp"), "relay", "p@ss w0rd");
        Encrypter scrambler(kCredentialKey);
        WriteParameter("SmtpServer", "127.0.0.1");
        WriteParameter("SmtpPort", static_cast<std::uint32_t>(server->Port()));
        WriteParameter("SmtpAuth", 1u);
        WriteParameter("SmtpAuthUser", scrambler.Encrypt("relay"));
    }

    GlobalSettings LoadSettings() {
        GlobalSettings settings;
        AccountSettings account;
        RegistryKey parameters;
        EXPECT_EQ(parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        LoadGlobalSettings(parameters, settings);
        // DecryptCredentials also takes an account, so an empty one is passed along.
        DecryptCredentials(settings, account);
        return settings;
    }

    std::unique_ptr<SmtpServerProcess> server;
    EventLog log;
};

TEST_F(RealSmtpServerTest, LogsInWithTheScrambledCredentialsAndTakesARecipient) {
    WriteParameter("SmtpAuthPass", Encrypter(kCredentialKey).Encrypt("p@ss w0rd"));
    GlobalSettings settings = LoadSettings();
    WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
    SmtpClient client(connection, settings, log);
    ASSERT_TRUE(client.ConnectSmtp()) << ::testing::PrintToString(LogTexts());
    EXPECT_TRUE(client.ResetSmtp());
    // MAIL FROM is sent as raw text, and its reply is read back through ReadSmtpReply.
    connection.SendText("MAIL FROM:<sender@example.com>\r\n");
    std::string reply;
    EXPECT_EQ(client.ReadSmtpReply(reply), 250) << reply;
    RoutingRules rules({}, {}, "", "", log);
    EXPECT_TRUE(client.SendRecipient("ann@example.com", "postmaster", rules));
    client.Quit();
    Lines texts = LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "> AUTH LOGIN"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "< 235 2.7.0 Authentication successful"),
              texts.end());
}

TEST_F(RealSmtpServerTest, AWrongPasswordEndsTheSession) {
    WriteParameter("SmtpAuthPass", Encrypter(kCredentialKey).Encrypt("wrong"));
    GlobalSettings settings = LoadSettings();
    WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
    SmtpClient client(connection, settings, log);
    EXPECT_FALSE(client.ConnectSmtp());
    Lines entries = LogEntries();
    ASSERT_GE(entries.size(), 4u);
    const Lines last(entries.end() - 4, entries.end());
    // Exchange lines carry a "*" level. The authentication error comes between the server's 535
    // and the QUIT that ends the session.
    EXPECT_EQ(last, (Lines{"* < 535 5.7.8 Authentication credentials invalid",
                           "E Authentication with smtp server 127.0.0.1 failed: 535 5.7.8 "
                           "Authentication credentials invalid",
                           "* > QUIT", "* < 221 Bye"}));
}

}  // namespace
