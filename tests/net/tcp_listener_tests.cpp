// A port to be connected back to, and the pieces of the line stream that a
// byte stream uses: who is the same host, who may connect back, a wait that
// a stop ends, and a close that does not wait for a peer that never stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "net/endpoints.h"
#include "net/tcp_listener.h"
#include "net/wait_readable.h"
#include "net/win_socket.h"
#include "tests/support/loopback_peer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

Endpoint At(const std::string& address, int port = 1) {
    return ResolveEndpoints(address, port).front();
}

TEST(Endpoints, TheSameHostIsTheSameAddressWhateverThePort) {
    const struct {
        const char* one;
        const char* other;
        bool same;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"::1", "[::1]", true},
        {"::1", "::2", false},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
        {"::ffff:127.0.0.2", "127.0.0.1", false},
        {"::1", "127.0.0.1", false},
        {"::", "0.0.0.0", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(SameHost(At(test.one, 110), At(test.other, 995)), test.same)
            << test.one << " " << test.other;
    }
}

// A connection to port from source (IPv4 or IPv6 loopback); -1 if refused.
int ConnectFrom(const std::string& source, const std::string& target, int port) {
    const Endpoint to = At(target, port);
    const Endpoint from = At(source, 0);
    const int connection = socket(to.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(connection, reinterpret_cast<const sockaddr*>(&from.address), from.length) != 0 ||
        connect(connection, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

// Whether the other side closed the connection (within five seconds).
bool ClosedByOtherSide(int connection) {
    char byte;
    return WaitReadable(connection, milliseconds(5000)) && recv(connection, &byte, 1, 0) == 0;
}

TEST(TcpListener, OnlyThePeersAddressMayConnectBack) {
    std::atomic<bool> stop{false};
    TcpListener listener(AF_INET);
    const int intruder = ConnectFrom("127.0.0.1", "127.0.0.1", listener.Port());
    const int peer = ConnectFrom("127.0.0.2", "127.0.0.1", listener.Port());
    ASSERT_GE(intruder, 0);
    ASSERT_GE(peer, 0);
    std::unique_ptr<WinSocket> back =
        listener.AcceptFrom(At("127.0.0.2"), milliseconds(5000), stop);
    ASSERT_TRUE(back);
    EXPECT_TRUE(ClosedByOtherSide(intruder));
    back->SendText("from the listener\r\n");
    char text[64] = {};
    EXPECT_EQ(recv(peer, text, sizeof text, 0), 19);
    close(intruder);
    close(peer);
}

// The IPv6 port takes IPv6 and, for a peer reached over IPv4, IPv4 too.
TEST(TcpListener, AnIpv6PortTakesBothFamilies) {
    std::atomic<bool> stop{false};
    TcpListener listener(AF_INET6);
    for (const char* address : {"::1", "127.0.0.1"}) {
        const int peer = ConnectFrom(address, address, listener.Port());
        ASSERT_GE(peer, 0) << address;
        const std::unique_ptr<WinSocket> back =
            listener.AcceptFrom(At(address), milliseconds(5000), stop);
        EXPECT_TRUE(back) << address;
        close(peer);  // before the stream's graceful close, which waits for it
    }
}

TEST(TcpListener, AStopEndsTheWaitAndTimeEndsItToo) {
    std::atomic<bool> stop{false};
    TcpListener listener(AF_INET);
    auto started = steady_clock::now();
    EXPECT_FALSE(listener.AcceptFrom(At("127.0.0.1"), milliseconds(200), stop));
    EXPECT_GE(steady_clock::now() - started, milliseconds(200));

    std::thread stopper([&stop] {
        std::this_thread::sleep_for(milliseconds(200));
        stop = true;
    });
    started = steady_clock::now();
    EXPECT_FALSE(listener.AcceptFrom(At("127.0.0.1"), milliseconds(60000), stop));
    EXPECT_LT(steady_clock::now() - started, milliseconds(2000));
    stopper.join();
}

// Receive hands out what came, WaitReadable sees what is already received,
// and Drop leaves a peer that goes on sending without waiting for its end.
TEST(WinSocketBytes, ReceiveWaitAndDropWithoutWaitingForThePeer) {
    std::atomic<bool> sending{true};
    LoopbackPeer peer([&sending](int connection) {
        std::this_thread::sleep_for(milliseconds(200));
        const std::string chunk(4096, 'x');
        SendAll(connection, "first\r\n");
        std::this_thread::sleep_for(milliseconds(300));  // nothing more on the socket
        while (sending && send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    WinSocket stream(SOCK_STREAM, 0, 5000, 5000);
    stream.Connect("127.0.0.1", peer.Port());
    EXPECT_FALSE(stream.WaitReadable(milliseconds(0)));
    ASSERT_TRUE(stream.WaitReadable(milliseconds(5000)));
    char text[3];
    std::string received;
    while (received.size() < 7) {
        received.append(text, stream.Receive(text, sizeof text));
        EXPECT_TRUE(received.size() == 7 || stream.WaitReadable(milliseconds(0)));
    }
    EXPECT_EQ(received, "first\r\n");
    const auto started = steady_clock::now();
    stream.Drop();
    EXPECT_LT(steady_clock::now() - started, milliseconds(1000));
    sending = false;
    EXPECT_EQ(peer.Accepted(), 1);
}

}  // namespace
