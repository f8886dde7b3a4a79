// The line stream against real loopback peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "net/endpoints.h"
#include "net/win_socket.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_authority.h"

namespace {

using std::chrono::milliseconds;

// Both time-outs for tests that are not about time; the 200 and 300 given elsewhere must run out
// before peers that stay silent for 1500, so all of these are taken as milliseconds.
constexpr unsigned kTimeoutMs = 5000;

// One result of ReadLine: the text before the line end, without CR LF, and whether the line end
// was reached; complete is false when the buffer filled first.
struct Line {
    std::string text;
    bool complete;
};

class WinSocketTest : public ::testing::Test {
  protected:
    void ConnectTo(LoopbackPeer& peer) { stream.Connect("127.0.0.1", peer.Port()); }

    // The buffer is prefilled with '#' so the check below proves ReadLine wrote a terminating zero
    // at the returned length. Size counts that zero, so at most size - 1 characters come back.
    Line ReadLine(std::size_t size = 512) {
        std::string buffer(size, '#');
        bool complete = true;
        std::size_t length = stream.ReadLine(buffer.data(), size, complete);
        EXPECT_EQ(buffer[length], '\0');
        return {buffer.substr(0, length), complete};
    }

    // Returns the int that action throws, or 0 when it returns normally; the stream reports
    // failures as plain int numbers, and an exception of any other type passes through and fails
    // the test.
    int ErrorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (int error) {
            return error;
        }
        return 0;
    }

    // A socket of type SOCK_STREAM with protocol 0, and both time-outs set to kTimeoutMs; the
    // silent-peer test shows that the first time-out is the one that governs receives.
    WinSocket stream{SOCK_STREAM, 0, kTimeoutMs, kTimeoutMs};
};

TEST_F(WinSocketTest, ALineSplitOverSegmentsComesBackWhole) {
    // Four parts with 30 ms between them, so ReadLine must receive again and again, and a CR that
    // arrives alone must wait for its LF instead of being returned as text.
    LoopbackPeer peer([](int connection) {
        for (const char* part : {"+OK PO", "P3 ready", "\r", "\n"}) {
            SendAll(connection, part);
            std::this_thread::sleep_for(milliseconds(30));
        }
    });
    ConnectTo(peer);
    Line line = ReadLine();
    EXPECT_EQ(line.text, "+OK POP3 ready");
    EXPECT_TRUE(line.complete);
}

TEST_F(WinSocketTest, TwoLinesInOneSegmentNeedOneReceive) {
    LoopbackPeer peer([](int connection) {
        SendAll(connection, "250-first\r\n250 second\r\n");
        std::this_thread::sleep_for(milliseconds(1500));  // holds the connection open
    });
    ConnectTo(peer);
    // The sleep lets both lines arrive, so that the first receive takes them together.
    std::this_thread::sleep_for(milliseconds(100));  // both lines are in before the first read
    // The receive time-out is cut to 300 ms, below the peer's 1500 ms hold. If the second ReadLine
    // received again instead of using the bytes it already has, it would throw instead of
    // returning.
    stream.SetTimeouts(300, kTimeoutMs);
    EXPECT_EQ(ReadLine().text, "250-first");
    // A second receive would find nothing and run into the time-out.
    EXPECT_EQ(ReadLine().text, "250 second");
}

TEST_F(WinSocketTest, ALongLineComesInPiecesOfTheBufferSize) {
    const std::string long_line(300, 'x');
    LoopbackPeer peer([&](int connection) { SendAll(connection, long_line + "\r\n"); });
    ConnectTo(peer);
    // 256 bytes hold 255 x's and the zero, so the line is not complete; the next call returns the
    // other 300 - 255 = 45 and uses up the CR LF.
    Line first = ReadLine(256);
    EXPECT_EQ(first.text, std::string(255, 'x'));
    EXPECT_FALSE(first.complete);
    Line rest = ReadLine(256);
    EXPECT_EQ(rest.text, std::string(45, 'x'));
    EXPECT_TRUE(rest.complete);
}

// A buffer size, the bytes the peer sends, and the lines that successive ReadLine calls must
// return.
struct EdgeRead {
    std::size_t size;
    std::string sent;
    std::vector<Line> expected;
};

// A CR LF never falls apart between two reads: a CR that would fill the
// buffer is stored only when it is not the start of a line end.
TEST_F(WinSocketTest, ACrLfIsNeverSplitAtTheEdgeOfTheBuffer) {
    // Size 6 holds five characters. In the second case the CR would be the fifth; the X that
    // follows shows it is no line end, so "abcd\r" comes back incomplete. In the fourth, "abcde"
    // fills the buffer, and CR LF is left for an empty, complete line. In the last, each call
    // holds one character: "\r", then "x", then the line end.
    const std::vector<EdgeRead> cases = {
        {6, "abcd\r\nnext\r\n", {{"abcd", true}, {"next", true}}},
        {6, "abcd\rX\r\n", {{"abcd\r", false}, {"X", true}}},
        {6, "abcd\r\r\n", {{"abcd\r", false}, {"", true}}},
        {6, "abcde\r\n", {{"abcde", false}, {"", true}}},
        {2, "\r\n\r\n", {{"", true}, {"", true}}},
        {2, "\rx\r\n", {{"\r", false}, {"x", false}, {"", true}}},
    };
    // Each case has its own peer and stream, so bytes left over from one case cannot reach the
    // next.
    for (const EdgeRead& test : cases) {
        LoopbackPeer peer([&](int connection) {
            for (char c : test.sent) {  // one segment a byte: every read is short
                SendAll(connection, std::string(1, c));
                std::this_thread::sleep_for(milliseconds(2));
            }
        });
        WinSocket edge(SOCK_STREAM, 0, kTimeoutMs, kTimeoutMs);
        edge.Connect("127.0.0.1", peer.Port());
        for (const Line& expected : test.expected) {
            std::string buffer(test.size, '#');
            bool complete = false;
            std::size_t length = edge.ReadLine(buffer.data(), test.size, complete);
            EXPECT_EQ(buffer.substr(0, length), expected.text)
                << ::testing::PrintToString(test.sent);
            EXPECT_EQ(complete, expected.complete) << ::testing::PrintToString(test.sent);
        }
    }
}

TEST_F(WinSocketTest, AWholeLineKeepsItsStartAndDropsTheRestUpToTheLimit) {
    LoopbackPeer peer([](int connection) {
        SendAll(connection, std::string(3000, 'a') + "\r\nshort\r\n" + std::string(5000, 'z'));
    });
    ConnectTo(peer);
    std::string line;
    // Only the first 10 characters are kept, but the full length of 3000 is returned and the rest
    // of the line is read past. The 5000 z's that follow have no line end within 4000, so the
    // third call returns nullopt.
    EXPECT_EQ(stream.ReadWholeLine(line, 10, 4000), std::optional<std::size_t>(3000));
    EXPECT_EQ(line, std::string(10, 'a'));
    EXPECT_EQ(stream.ReadWholeLine(line, 10, 4000), std::optional<std::size_t>(5));
    EXPECT_EQ(line, "short");
    EXPECT_EQ(stream.ReadWholeLine(line, 10, 4000), std::nullopt);  // never ends within the limit
}

// Linux ends a connect that runs past the send time-out with EINPROGRESS.
TEST_F(WinSocketTest, AConnectionAttemptPastTheSendTimeOutIsATimeOut) {
    // A listener whose queue is full lets further attempts hang.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind pick a free one, which getsockname reads back below; a backlog of
    // 0 makes the queue fill at once.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<WinSocket>> queued;
    int error = 0;
    // Up to four connects of 300 ms each, stopping at the first failure. Every stream is kept in
    // queued so that the earlier connections stay open and the queue stays full.
    for (int attempt = 0; attempt < 4 && error == 0; ++attempt) {
        auto next = std::make_unique<WinSocket>(SOCK_STREAM, 0, 300, 300);
        error = ErrorOf([&] { next->Connect("127.0.0.1", port); });
        queued.push_back(std::move(next));
    }
    // The same number the silent-peer test expects for its receive time-out.
    EXPECT_EQ(error, 10060);
    close(listener);
}

TEST_F(WinSocketTest, ALoneCarriageReturnStaysInTheText) {
    // In "a\rb\r\r\n" only the last CR LF ends the line; the first CR and the CR before the end
    // stay in the text.
    LoopbackPeer peer([](int connection) { SendAll(connection, "a\rb\r\r\nnext\r\n"); });
    ConnectTo(peer);
    EXPECT_EQ(ReadLine().text, "a\rb\r");
    EXPECT_EQ(ReadLine().text, "next");
}

TEST_F(WinSocketTest, APeerClosingInTheMiddleOfALineRaises10057) {
    // The text never reaches a line end, so ReadLine runs into the end of the stream in the middle
    // of a line and must throw instead of returning the part as a line.
    LoopbackPeer peer([](int connection) { SendAll(connection, "+OK partial"); });
    ConnectTo(peer);
    EXPECT_EQ(ErrorOf([&] { ReadLine(); }), 10057);
}

TEST_F(WinSocketTest, ASilentPeerRunsIntoTheReceiveTimeOut) {
    LoopbackPeer peer([](int) { std::this_thread::sleep_for(milliseconds(1500)); });
    // Set before connecting, and shorter than the peer's 1500 ms of silence.
    stream.SetTimeouts(200, kTimeoutMs);
    ConnectTo(peer);
    EXPECT_EQ(ErrorOf([&] { ReadLine(); }), 10060);
}

TEST_F(WinSocketTest, SendingToAPeerThatHasGoneRaisesInsteadOfEndingTheProcess) {
    LoopbackPeer peer([](int connection) {
        // A linger of zero seconds makes close send a reset instead of an orderly shutdown.
        linger reset{1, 0};  // close with a reset
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    ConnectTo(peer);
    ASSERT_EQ(peer.Accepted(), 1);
    const std::string block(65536, 'm');
    int error = ErrorOf([&] {
        // 100 blocks of 64 KiB is more than the socket buffers hold, so some send meets the reset;
        // the process must live on and get a thrown number, and either of the two numbers is
        // accepted.
        for (int i = 0; i < 100; ++i) {
            stream.Send(block.data(), block.size());
        }
    });
    EXPECT_TRUE(error == 10054 || error == 10053) << error;
}

TEST_F(WinSocketTest, ADottedAddressConnectsAndARefusalRaises10061) {
    LoopbackPeer peer([](int connection) { SendAll(connection, "hello\r\n"); });
    stream.Connect("127.0.0.1", peer.Port());
    EXPECT_EQ(ReadLine().text, "hello");
    WinSocket other(SOCK_STREAM, 0, kTimeoutMs, kTimeoutMs);
    EXPECT_EQ(ErrorOf([&] { other.Connect("127.0.0.1", ClosedPort()); }), 10061);
}

TEST_F(WinSocketTest, AnUnresolvableNameRaisesTheResolverNumberBeforeAnyConnection) {
    LoopbackPeer peer([](int) {});
    int error = ErrorOf([&] { stream.Connect("no-such-host.invalid", peer.Port()); });
    // Without any network the resolver may only say "try again".
    EXPECT_TRUE(error == 11001 || error == 11002) << error;
    // A zero here is taken to mean that no connection reached the peer, because the name failed to
    // resolve first.
    EXPECT_EQ(peer.StopListening(), 0);
}

// Both would fail on a socket that is not connected, so no call is made.
TEST_F(WinSocketTest, EmptySendAndOneByteBufferTouchNothing) {
    EXPECT_EQ(stream.Send("", 0), 0u);
    char buffer[1] = {'#'};
    bool complete = true;
    // A buffer of one byte holds only the terminating zero, so ReadLine writes it, returns 0 and
    // reports the line incomplete without receiving.
    EXPECT_EQ(stream.ReadLine(buffer, 1, complete), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(complete);
    EXPECT_EQ(ErrorOf([&] { stream.Send("x", 1); }), 10053);  // EPIPE: not connected
}

TEST_F(WinSocketTest, ResetDropsUnreadBytesAndLeavesAFreshSocket) {
    LoopbackPeer first([](int connection) { SendAll(connection, "one\r\ntwo\r\n"); });
    ConnectTo(first);
    EXPECT_EQ(ReadLine().text, "one");
    stream.Reset(SOCK_STREAM, 0);
    // Reset leaves a fresh socket that is not connected, so reading throws; the "two" that was
    // already buffered went with the old connection.
    EXPECT_EQ(ErrorOf([&] { stream.GetChar(); }), 10057);  // "two" is gone
    LoopbackPeer second([](int connection) { SendAll(connection, "three\r\n"); });
    stream.SetTimeouts(kTimeoutMs, kTimeoutMs);
    ConnectTo(second);
    EXPECT_EQ(ReadLine().text, "three");
}

}  // namespace

namespace {

// Anything the server sent in the clear behind its reply to STLS or
// STARTTLS would otherwise be read as if it had come secured (a command
// injection): the handshake is not even begun.
TEST_F(WinSocketTest, NothingSentInTheClearPassesIntoTheSecuredStream) {
    LoopbackPeer peer(
        [](int connection) { SendAll(connection, "+OK begin TLS\r\n+OK forged\r\n"); });
    ConnectTo(peer);
    EXPECT_EQ(ReadLine().text, "+OK begin TLS");
    std::string failure;
    EXPECT_FALSE(stream.StartTls("localhost", TlsOptions{}, &failure));
    EXPECT_EQ(failure, "the server sent more than its reply before the handshake");
    EXPECT_FALSE(stream.Secured());
}

// An address is never sent as the server's name (RFC 6066), with or without
// a zone; the certificate is checked against the address.
TEST_F(WinSocketTest, NoServerNameIsSentForAnAddressWithOrWithoutItsZone) {
    TempHome home;
    const TestAuthority authority(home.File("authority"), "Gannet Test CA");
    // The certificate names only the address ::1, so the check can pass only when it is made
    // against the address.
    const TlsFiles files = authority.Issue("server", {"IP:::1"});
    // The peer's callbacks and the test thread share names, so each push is made under this lock.
    std::mutex mutex;
    std::vector<std::string> names;  // the name each handshake carried
    LoopbackPeer::Options options;
    options.ipv6Loopback = true;
    // One connection is taken for each of the two host forms below.
    options.connections = 2;
    LoopbackPeer peer(
        [&](int connection) {
            SSL_CTX* context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str());
            SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM);
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, connection);
            SSL_accept(ssl);
            // The name the client sent in its handshake, or null when it sent none, which is
            // recorded as "(none)".
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            {
                std::lock_guard<std::mutex> lock(mutex);
                names.push_back(name == nullptr ? "(none)" : name);
            }
            SSL_shutdown(ssl);
            SSL_free(ssl);
            SSL_CTX_free(context);
        },
        options);
    // The second form carries the zone of the loopback interface; the stream must strip it for
    // connecting and must still send no name.
    for (const std::string host : {"::1", "::1%lo"}) {
        WinSocket client(SOCK_STREAM, 0, kTimeoutMs, kTimeoutMs);
        client.Connect(host, peer.Port());
        std::string failure;
        EXPECT_TRUE(client.StartTls(host, TlsOptions{true, authority.Certificate()}, &failure))
            << host << ": " << failure;
    }
    EXPECT_EQ(peer.Accepted(), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"(none)", "(none)"}));
}

}  // namespace

namespace {

// Server and SmtpServer: what is taken, and what is refused with a reason
// instead of being guessed at (a value once misread connected to addresses
// nobody named, or to ":0" for 15 seconds).
TEST(Endpoints, AServerSettingIsTakenOnlyWhenItNamesOneHostAndPortForSure) {
    const struct {
        std::string server;
        std::string host;
        std::optional<int> port;
        std::string shown;  // with the port 110 when none is given
    } taken[] = {
        {"mail.example.com", "mail.example.com", std::nullopt, "mail.example.com:110"},
        {"mail.example.com:995", "mail.example.com", 995, "mail.example.com:995"},
        {"192.0.2.7:1100", "192.0.2.7", 1100, "192.0.2.7:1100"},
        {"pop_3.example:1", "pop_3.example", 1, "pop_3.example:1"},
        {"host:65535", "host", 65535, "host:65535"},
        {"host:00995", "host", 995, "host:995"},
        {"[2001:db8::1]:995", "2001:db8::1", 995, "[2001:db8::1]:995"},
        {"[2001:db8::1]", "2001:db8::1", std::nullopt, "[2001:db8::1]:110"},
        {"[fe80::1%eth0]:995", "fe80::1%eth0", 995, "[fe80::1%eth0]:995"},
        // Two colons or more without brackets: an IPv6 literal, no port.
        {"::1", "::1", std::nullopt, "[::1]:110"},
        {"::1:1110", "::1:1110", std::nullopt, "[::1:1110]:110"},
        {"0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1", std::nullopt, "[0:0:0:0:0:0:0:1]:110"},
        {"2001:db8::1", "2001:db8::1", std::nullopt, "[2001:db8::1]:110"},
        {"fe80::1%2", "fe80::1%2", std::nullopt, "[fe80::1%2]:110"},
    };
    for (const auto& test : taken) {
        std::string reason;
        const std::optional<ServerAddress> address = ParseServer(test.server, &reason);
        ASSERT_TRUE(address) << test.server << ": " << reason;
        EXPECT_EQ(address->host, test.host) << test.server;
        EXPECT_EQ(address->port, test.port) << test.server;
        // An IPv6 host is shown in brackets, and a missing port shows as 110; "host:00995" shows
        // that leading zeros are read past.
        EXPECT_EQ(HostAndPort(address->host, address->port.value_or(110)), test.shown);
    }
    const std::string notHost = "not a host name or address";
    const std::string badPort = "the port is not a number from 1 to 65535";
    const std::string notIpv6 = "not an IPv6 address in the brackets";
    const std::string bareIpv6 =
        "not an IPv6 address (one with a port goes in brackets: [address]:port)";
    // Each refusal must come with its exact reason. The ports 65646 and 4294967406 are 110 more
    // than 2^16 and 2^32, so a parser that wrapped the number instead of checking its range would
    // take them as 110.
    const struct {
        std::string server;
        std::string reason;
    } refused[] = {
        {"", notHost},
        {":110", notHost},
        {"mail example.com", notHost},
        {"host/110", notHost},
        {"[::1", "no closing bracket"},
        {"[]:110", notIpv6},
        {"[mail.example.com]:110", notIpv6},
        {"[192.0.2.7]", notIpv6},
        {"[fe80::1%]:995", notIpv6},
        {"[::1]x", "more after the closing bracket"},
        {"[::1] :110", "more after the closing bracket"},
        {"[::1]:", badPort},
        {"[::1]:110x", badPort},
        {"[::1]:0", badPort},
        {"host:", badPort},
        {"host:pop3", badPort},
        {"host:0", badPort},
        {"host:-1", badPort},
        {"host:+110", badPort},
        {"host: 110", badPort},
        {"host:65536", badPort},
        {"host:65646", badPort},       // 110 + 65536
        {"host:4294967406", badPort},  // 110 + 2^32
        {"host:110:", bareIpv6},
        {"a:b:c", bareIpv6},
        {"2001:db8::1:995:7:8:9:10", bareIpv6},
        {"::1%", bareIpv6},
    };
    for (const auto& test : refused) {
        std::string reason;
        EXPECT_FALSE(ParseServer(test.server, &reason)) << test.server;
        EXPECT_EQ(reason, test.reason) << test.server;
    }
}

}  // namespace
