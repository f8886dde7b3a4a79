// The viewer's remote connection against the stand-in remote system
// (tests/servers/remote_log_server.py): the protocol lines, the list, a
// transfer that ends on silence and then follows the file, the day and
// reconnect lines, and every failure with its text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "logviewer/model/remote_connection.h"
#include "logviewer/model/remote_protocol.h"
#include "net/endpoints.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/remote_stand_in.h"
#include "tests/support/temp_home.h"

namespace {

using std::chrono::milliseconds;
using Notices = std::vector<RemoteNotice>;

// Run with a challenge in the greeting, the line is AUTH and a digest; without one, PASS and two
// characters for each of the six bytes of "secret". An empty password leaves just "PASS ", and a
// "<" with no closing ">" counts as no challenge. The filter mask is written in lowercase hex
// without leading zeros (2|8 = 10 gives "a"), and a "+OK" with no number gives an expected size of
// 0.
TEST(RemoteProtocol, TheLinesOfTheDialogue) {
    // The MD5 of "<1234.5678>secret", computed apart from the suite's own MD5.
    EXPECT_EQ(RemoteLogInLine("+OK ready <1234.5678> at your service", "secret"),
              "AUTH b6bea1494e3fcd6296fe26038c30a259");
    const std::string pass = RemoteLogInLine("+OK ready", "secret");
    EXPECT_EQ(pass.substr(0, 5), "PASS ");
    EXPECT_EQ(pass.size(), 5u + 2 * 6);
    EXPECT_EQ(RemoteLogInLine("+OK ready", ""), "PASS ");
    EXPECT_EQ(RemoteLogInLine("+OK <no end", "x").substr(0, 5), "PASS ");
    EXPECT_EQ(RemoteFilterLine(2 | 8), "FILT a");
    EXPECT_EQ(RemoteFilterLine(255), "FILT ff");
    EXPECT_EQ(RemoteExpectedSize("+OK 12345"), 12345u);
    EXPECT_EQ(RemoteExpectedSize("+OK"), 0u);
    EXPECT_TRUE(IsRemoteDayLine("+day 261213"));
    EXPECT_FALSE(IsRemoteDayLine("-RESTART"));
}

// Builds one CRLF-ended line of a day with the given type letter and second; snprintf cuts off any
// text that would pass the 128-byte buffer.
std::string Line(char type, int second, const std::string& text) {
    char line[128];
    std::snprintf(line, sizeof line, "harbor   %c 10:00:%02d 0x00000001 %s\r\n", type, second,
                  text.c_str());
    return line;
}

class RemoteConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(home.File("days"));
        std::filesystem::create_directories(home.File("control"));
        WriteFile(Day(), Line('I', 1, "info") + Line('E', 2, "error") + Line('W', 3, "warning"));
        WriteFile(home.File("days/HB261211.log"), Line('I', 0, "yesterday"));
    }

    void TearDown() override {
        connection.reset();
        standIn.reset();
    }

    std::string Day() { return home.File("days/HB261212.log"); }
    std::string Copy() { return home.File("copy.log"); }

    int StartServer(const std::vector<std::string>& options) {
        standIn = std::make_unique<RemoteStandIn>(home.Path(), options);
        return standIn->Port();
    }

    // Replaces any earlier connection. The callback takes the mutex because Told reads the same
    // vector from the test thread; the default mask 1 asks for every line of the day.
    void Connect(int port, std::uint32_t mask = 1, const std::string& password = "secret",
                 const std::string& address = "127.0.0.1") {
        connection = std::make_unique<RemoteConnection>(RemoteTarget{address, port, password, mask},
                                                        [this](RemoteNotice notice) {
                                                            std::lock_guard<std::mutex> lock(mutex);
                                                            notices.push_back(notice);
                                                        });
    }

    // Returns a copy taken under the lock, so callers compare it without holding the mutex.
    Notices Told() {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }

    // Polls every 10 ms up to 500 times, about five seconds, then checks once more so the result
    // is the condition's latest value.
    bool WaitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 500 && !condition(); ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        return condition();
    }

    TempHome home;
    std::unique_ptr<RemoteStandIn> standIn;
    std::mutex mutex;
    Notices notices;
    std::unique_ptr<RemoteConnection> connection;
};

TEST_F(RemoteConnectionTest, ListsFetchesOnSilenceAndFollowsTheFile) {
    Connect(StartServer({"--list-comment"}), 2 | 8);
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete});
    EXPECT_EQ(connection->FileList(), (std::vector<std::string>{"# day files of the stand-in",
                                                                "HB261211.log", "HB261212.log"}));
    // The clock starts at the request so the second wait can be shown to have taken the half
    // second of silence.
    const auto asked = std::chrono::steady_clock::now();
    connection->RequestTransfer("HB261212.log", Copy());
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));  // connected back
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));  // half a second of silence
    EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(500));
    const std::string infoAndError = Line('I', 1, "info") + Line('E', 2, "error");
    EXPECT_EQ(ReadFile(Copy()), infoAndError);
    EXPECT_EQ(connection->ExpectedSize(), infoAndError.size());
    EXPECT_EQ(connection->Received(), infoAndError.size());

    // Later lines reach the copy; a day line changes nothing.
    std::ofstream(Day(), std::ios::app) << Line('E', 4, "later") << Line('W', 5, "dropped");
    // Of the two appended lines only the E line passes the mask. The "+DAY" line must add no
    // notice, checked after a 200 ms pause that gives any notice time to arrive.
    WriteFile(home.File("control/say"), "+DAY 261213\n");
    ASSERT_TRUE(WaitUntil([this, infoAndError] {
        return ReadFile(Copy()) == infoAndError + Line('E', 4, "later");
    })) << ReadFile(Copy());
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete});

    // Another day: the first data connection is closed, the copy starts afresh.
    connection->RequestTransfer("HB261211.log", Copy());
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    EXPECT_EQ(ReadFile(Copy()), Line('I', 0, "yesterday"));
    EXPECT_FALSE(connection->Ended());
}

TEST_F(RemoteConnectionTest, AnyOtherLineWhileFollowingAsksForAReconnect) {
    Connect(StartServer({}));
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    connection->RequestTransfer("HB261212.log", Copy());
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    // Once the transfer is following the file, a line that is not a day line ends the connection
    // with a kReconnect notice after the list notice.
    WriteFile(home.File("control/say"), "-RESTART\n");
    ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); }));
    EXPECT_EQ(Told(), (Notices{RemoteNotice::kFileListComplete, RemoteNotice::kReconnect}));
}

// The data port is open to the network: a connection from any address but
// the remote system's is turned away and the wait for the real one goes on.
TEST_F(RemoteConnectionTest, OnlyTheRemoteSystemMayConnectBack) {
    Connect(StartServer({"--intruder", "127.0.0.2"}));
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    connection->RequestTransfer("HB261212.log", Copy());
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    EXPECT_EQ(ReadFile(Copy()),
              Line('I', 1, "info") + Line('E', 2, "error") + Line('W', 3, "warning"));
    EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete});
}

// With no challenge the log-in takes the PASS form and must still be accepted.
TEST_F(RemoteConnectionTest, ThePasswordScrambledWhenTheGreetingHasNoChallenge) {
    Connect(StartServer({"--no-challenge"}));
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete});
}

// Every failure tells the window once, with its text, and ends the thread,
// so that no wait on a transfer outlives it.
TEST_F(RemoteConnectionTest, EachFailureHasItsTextAndEndsEveryWait) {
    // The wait for the connection back is cut to 300 ms so the "--never-connect-back" case ends
    // quickly; the saved value is put back after the loop.
    const milliseconds saved = RemoteConnection::dataConnectLimit;
    RemoteConnection::dataConnectLimit = milliseconds(300);
    const struct {
        std::vector<std::string> options;
        std::string password;
        bool transfer;
        std::string text;
    } cases[] = {
        {{}, "wrong", false, "Login to remote Harbor system failed"},
        {{"--refuse-login"}, "secret", false, "Login to remote Harbor system failed"},
        {{"--never-connect-back"}, "secret", true, "Communications error, connection lost"},
        {{"--close-after-bytes", "20"}, "secret", true, "Communications error, connection lost"},
    };
    for (const auto& test : cases) {
        Connect(StartServer(test.options), 1, test.password);
        if (test.transfer) {
            ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
            connection->RequestTransfer("HB261212.log", Copy());
        }
        ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); })) << test.text;
        // Takes every completion already signalled, so the next wait can only return through the
        // thread having ended, and must do so at once.
        while (connection->WaitTransferDone(milliseconds(0))) {
        }
        EXPECT_FALSE(connection->WaitTransferDone(milliseconds(5000)));  // at once
        EXPECT_EQ(Told().back(), RemoteNotice::kFailure) << test.text;
        EXPECT_EQ(connection->FailureText(), test.text);
        TearDown();
        notices.clear();
    }
    RemoteConnection::dataConnectLimit = saved;

    // Nothing listens on this port, so the connect is refused; the text gives the Windows socket
    // error number and no "Login" text.
    const int closed = ClosedPort();
    Connect(closed);
    ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); }));
    EXPECT_EQ(connection->FailureText(),
              "Unable to connect Harbor system at 127.0.0.1:" + std::to_string(closed) +
                  ", socket error 10061 (connection refused)");
}

// A remote system on IPv6, written bare, in brackets or as a name: it is
// reached, its day list read, and its connection back to a port of the same
// family taken; a refused connection is said with the address in brackets.
TEST_F(RemoteConnectionTest, ARemoteSystemIsReachedOverIpv6) {
    // The stub resolves only harbor.test, to ::1, so the third address is reached through the
    // resolver.
    SetResolverForTesting([](const std::string& name) {
        return name == "harbor.test" ? std::vector<std::string>{"::1"} : std::vector<std::string>{};
    });
    // Puts the real resolver back when the test leaves this scope, including through a failed
    // ASSERT.
    struct ResolverBack {
        ~ResolverBack() { SetResolverForTesting(nullptr); }
    } resolverBack;
    for (const std::string address : {"::1", "[::1]", "harbor.test"}) {
        Connect(StartServer({"--ipv6"}), 1, "secret", address);
        ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); })) << address;
        ASSERT_EQ(Told(), Notices{RemoteNotice::kFileListComplete}) << connection->FailureText();
        connection->RequestTransfer("HB261212.log", Copy());
        ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000))) << address;
        ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000))) << address;
        EXPECT_EQ(ReadFile(Copy()),
                  Line('I', 1, "info") + Line('E', 2, "error") + Line('W', 3, "warning"));
        EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete}) << connection->FailureText();
        TearDown();
        notices.clear();
    }

    // An IPv6 closed port, so the failure text shows the address in brackets before the port.
    const int closed = ClosedPort(true);
    Connect(closed, 1, "secret", "::1");
    ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); }));
    EXPECT_EQ(connection->FailureText(),
              "Unable to connect Harbor system at [::1]:" + std::to_string(closed) +
                  ", socket error 10061 (connection refused)");
}

// A window closing while the remote system has not yet connected back must
// not wait out the minute it is given.
TEST_F(RemoteConnectionTest, StoppingWhileWaitingForTheConnectionBackIsPrompt) {
    Connect(StartServer({"--never-connect-back"}));
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    connection->RequestTransfer("HB261212.log", Copy());
    std::this_thread::sleep_for(milliseconds(200));
    const auto asked = std::chrono::steady_clock::now();
    connection->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(3000));
    EXPECT_TRUE(connection->Ended());
    EXPECT_EQ(Told(), Notices{RemoteNotice::kFileListComplete});
}

// Stop comes after the first completion, when the data connection is open. Afterwards every wait
// must return false at once.
TEST_F(RemoteConnectionTest, StoppingInTheMiddleOfATransferEndsTheThread) {
    Connect(StartServer({}));
    ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); }));
    connection->RequestTransfer("HB261212.log", Copy());
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    connection->Stop();
    EXPECT_TRUE(connection->Ended());
    while (connection->WaitTransferDone(milliseconds(0))) {
    }
    EXPECT_FALSE(connection->WaitTransferDone(milliseconds(5000)));  // at once
}

// A hostile remote system: takes any log-in, lists what it is given, and on
// SEND connects back and sends what `feed` sends until the viewer closes.
LoopbackPeer HostileRemote(const std::string& listing, const std::function<bool(int data)>& feed) {
    // One command connection per peer: greeting with a challenge, "+OK" to the log-in and filter
    // lines, then the listing and "." for the list request. A missing line at any step ends it.
    return LoopbackPeer([listing, feed](int command) {
        SendAll(command, "+OK hostile <1.2@remote>\r\n");
        for (const char* reply : {"+OK in\r\n", "+OK filtered\r\n"}) {
            if (!ReceiveLine(command)) {
                return;
            }
            SendAll(command, reply);
        }
        if (!ReceiveLine(command)) {
            return;
        }
        SendAll(command, listing + ".\r\n");
        const std::optional<std::string> send = ReceiveLine(command);
        if (!send) {
            return;
        }
        SendAll(command, "+OK 0\r\n");
        sockaddr_in back{};
        back.sin_family = AF_INET;
        back.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is the text after the last space of the SEND line; std::stoi skips the leading
        // space.
        back.sin_port =
            htons(static_cast<std::uint16_t>(std::stoi(send->substr(send->rfind(' ')))));
        // The connection back goes to the loopback address; feed is called until it returns false,
        // then the socket is closed.
        const int data = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(data, reinterpret_cast<sockaddr*>(&back), sizeof back) == 0) {
            while (feed(data)) {
            }
        }
        close(data);
    });
}

// What a remote system may send is bounded: a listing too long, a line of
// a day too long, a transfer too large each end the connection with a text
// that says so, and the copy does not grow past the bound.
TEST_F(RemoteConnectionTest, WhatARemoteSystemMaySendIsBounded) {
    // With no line end after the listing's last line, "." would be taken into that line, so each
    // listing ends in CRLF.
    const std::string day = "HB261212.log\r\n";
    // MSG_NOSIGNAL makes a send after the viewer has closed fail with an error and no SIGPIPE; a
    // result of zero or less ends the feed.
    const auto forever = [](const std::string& chunk) {
        return
            [chunk](int data) { return send(data, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; };
    };
    const auto never = [](int) { return false; };
    std::string emptyLines;
    for (int i = 0; i < 10001; ++i) {
        emptyLines += "\r\n";
    }
    // The bound is set to 4 MB for the third case and restored after the loop.
    const std::uint64_t saved = RemoteConnection::largestTransfer;
    RemoteConnection::largestTransfer = std::uint64_t{4} << 20;
    // 10001 empty lines break the 10000-line bound before any transfer. 64 KiB chunks with no line
    // end make one line pass 1 MB. 202-byte lines go on until 4 MB is passed.
    const struct {
        std::string listing;
        std::function<bool(int)> feed;
        std::string text;
        std::uint64_t most;  // the copy's bound
    } cases[] = {
        {emptyLines + day, never,
         "The remote Harbor system listed more than 10000 lines; connection closed", 0},
        {day, forever(std::string(65536, 'x')),
         "The remote Harbor system sent a line longer than 1 MB; connection closed",
         std::uint64_t{1} << 20},
        {day, forever(std::string(200, 'y') + "\r\n"),
         "The remote Harbor system sent more than 4 MB for one day; connection closed",
         std::uint64_t{4} << 20},
    };
    for (const auto& test : cases) {
        LoopbackPeer remote = HostileRemote(test.listing, test.feed);
        Connect(remote.Port());
        ASSERT_TRUE(WaitUntil([this] { return !Told().empty(); })) << test.text;
        // The listing case fails before kFileListComplete is told, so a transfer is asked for only
        // when the list was read.
        if (Told().front() == RemoteNotice::kFileListComplete) {
            connection->RequestTransfer("HB261212.log", Copy());
        }
        ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); })) << test.text;
        EXPECT_EQ(Told().back(), RemoteNotice::kFailure) << test.text;
        EXPECT_EQ(connection->FailureText(), test.text);
        // A missing copy counts as size 0, which is the bound when the listing fails.
        EXPECT_LE(std::filesystem::exists(Copy()) ? std::filesystem::file_size(Copy()) : 0,
                  test.most);
        EXPECT_EQ(remote.Accepted(), 1);  // the viewer closed the connection
        TearDown();
        notices.clear();
        // Removed so that the next case's size check sees only its own copy.
        std::filesystem::remove(Copy());
    }
    RemoteConnection::largestTransfer = saved;
}

}  // namespace
