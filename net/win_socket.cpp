/*
 * Implements the blocking stream over POSIX sockets, mapping errno to Windows Sockets numbers
 * thrown as ints. Outgoing bytes queue in outgoing_ and leave through SendAll, which encrypts once
 * TLS is on, and then SendRaw. Incoming bytes fill buffer_ and are consumed between read_ and
 * end_. Fill refills the buffer only when it is empty, and it flushes the queue first.
 */
#include "net/win_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/event_log.h"
#include "net/endpoints.h"
#include "net/wait_readable.h"
#include "platform/winsock_errors.h"

namespace {

// Write sends once the queue holds 64 KiB, so bulk data takes few send calls.
constexpr std::size_t kSendBlock = 64 * 1024;

[[noreturn]] void ThrowLastError() {
    throw platform::WinsockErrorFromErrno(errno);
}

// 2500 ms gives 2 s and 500000 µs; 0 gives a zero timeval, which the socket takes as no time-out.
timeval ToTimeval(unsigned milliseconds) {
    timeval time{};
    time.tv_sec = static_cast<time_t>(milliseconds / 1000);
    time.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return time;
}

}  // namespace

// Should the allocation fail, buffer_ stays null and the first Fill throws kWsaNoBuffers.
WinSocket::WinSocket(int type, int protocol, unsigned receiveTimeoutMs, unsigned sendTimeoutMs)
    : buffer_(new (std::nothrow) char[kBufferSize]) {
    if (!buffer_) {
        ReportMemoryError("WinSocket", __LINE__);
    }
    OpenSocket(type, protocol, AF_INET);
    // A constructor that throws runs no destructor, so the socket is closed here before
    // rethrowing.
    try {
        SetTimeouts(receiveTimeoutMs, sendTimeoutMs);
    } catch (...) {
        CloseSocket();
        throw;
    }
}

// Counted as connected, so destruction closes it gracefully; no time-outs are set.
WinSocket::WinSocket(int connectedDescriptor)
    : buffer_(new (std::nothrow) char[kBufferSize]),
      socket_(connectedDescriptor),
      connected_(true) {
    if (!buffer_) {
        ReportMemoryError("WinSocket", __LINE__);
    }
}

WinSocket::~WinSocket() {
    Disconnect();
    CloseSocket();
}

void WinSocket::OpenSocket(int type, int protocol, int family) {
    type_ = type;
    protocol_ = protocol;
    family_ = family;
    socket_ = socket(family, type | SOCK_CLOEXEC, protocol);
    if (socket_ < 0) {
        ThrowLastError();
    }
    // Every command and every block leaves whole, so nothing is gained by
    // holding small segments back, and a dialogue would wait for the peer's
    // delayed acknowledgement at every turn.
    int one = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void WinSocket::CloseSocket() noexcept {
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
}

// Stored so that Connect can set them again on every fresh socket it opens.
void WinSocket::SetTimeouts(unsigned receiveTimeoutMs, unsigned sendTimeoutMs) {
    receiveTimeoutMs_ = receiveTimeoutMs;
    sendTimeoutMs_ = sendTimeoutMs;
    timeval send = ToTimeval(sendTimeoutMs);
    timeval receive = ToTimeval(receiveTimeoutMs);
    if (setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0) {
        ThrowLastError();
    }
}

void WinSocket::Connect(const std::string& host, int port) {
    const std::vector<Endpoint> endpoints = ResolveEndpoints(host, port);
    int error = platform::kWsaHostNotFound;
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const Endpoint& endpoint = endpoints[i];
        // A socket of the address's family; after a failed attempt a fresh
        // one, as a socket whose connect failed is not to be used again.
        if (i > 0 || endpoint.family != family_) {
            CloseSocket();
            OpenSocket(type_, protocol_, endpoint.family);
            SetTimeouts(receiveTimeoutMs_, sendTimeoutMs_);
        }
        if (connect(socket_, reinterpret_cast<const sockaddr*>(&endpoint.address),
                    endpoint.length) == 0) {
            connected_ = true;
            return;
        }
        // With a send time-out set, Linux ends a connection attempt that runs
        // past it with EINPROGRESS: that is a time-out like any other.
        error = errno == EINPROGRESS ? static_cast<int>(platform::kWsaTimedOut)
                                     : platform::WinsockErrorFromErrno(errno);
    }
    // Only the last attempt's error is thrown; earlier ones are overwritten.
    throw error;
}

// With bytes queued by Write, the new ones join them so that all leave in order in one Flush. Any
// shortfall throws, so length always comes back.
std::size_t WinSocket::Send(const char* data, std::size_t length) {
    if (!outgoing_.empty()) {
        outgoing_.append(data, length);
        Flush();
        return length;
    }
    SendAll(data, length);
    return length;
}

void WinSocket::Write(std::string_view data) {
    outgoing_.append(data);
    if (outgoing_.size() >= kSendBlock) {
        Flush();
    }
}

void WinSocket::Flush() {
    if (outgoing_.empty()) {
        return;
    }
    std::string pending;
    pending.swap(outgoing_);  // a failed send drops the block with the connection
    SendAll(pending.data(), pending.size());
    pending.clear();
    outgoing_.swap(pending);  // keeps the capacity for the next block
}

void WinSocket::SendAll(const char* data, std::size_t length) {
    // Encrypt's view holds only until the next call, so its records are sent at once.
    if (tls_) {
        const std::string_view records = tls_->Encrypt(data, length);
        SendRaw(records.data(), records.size());
        return;
    }
    SendRaw(data, length);
}

void WinSocket::SendRaw(const char* data, std::size_t length) {
    std::size_t sent = 0;
    // send may take fewer bytes than asked, so the loop resumes at the offset. EINTR retries; any
    // other error, an expired send time-out included, throws.
    while (sent < length) {
        // MSG_NOSIGNAL: a peer that has gone must give an error, not end the process.
        ssize_t count = send(socket_, data + sent, length - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowLastError();
        }
        sent += static_cast<std::size_t>(count);
    }
}

WinSocket& WinSocket::SendText(const std::string& text) {
    Send(text.data(), text.size());
    return *this;
}

void WinSocket::Fill() {
    if (!buffer_) {
        throw static_cast<int>(platform::kWsaNoBuffers);
    }
    Flush();  // the peer may be waiting for what is queued
    // TlsSession::Read gives at least one byte or throws, so no zero check is needed here.
    if (tls_) {
        end_ = tls_->Read(buffer_.get(), kBufferSize);
        read_ = 0;
        return;
    }
    ssize_t count;
    do {
        count = recv(socket_, buffer_.get(), kBufferSize, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        ThrowLastError();
    }
    if (count == 0) {
        throw static_cast<int>(platform::kWsaNotConnected);
    }
    read_ = 0;
    end_ = static_cast<std::size_t>(count);
}

// size must be at least 1: limit bytes of text plus the terminator. With size 8, "abcdefgh" CR LF
// gives "abcdefg" with complete false, then "h" with complete true.
std::size_t WinSocket::ReadLine(char* buffer, std::size_t size, bool& complete) {
    complete = false;
    const std::size_t limit = size - 1;
    std::size_t stored = 0;
    while (stored < limit) {
        if (read_ == end_) {
            Fill();
        }
        // Everything up to the next CR is text: copy it in one go.
        std::size_t window = std::min(end_ - read_, limit - stored);
        const char* start = buffer_.get() + read_;
        const void* found = std::memchr(start, '\r', window);
        // As the window never exceeds the room left, a CR found here leaves room for one more
        // byte.
        std::size_t plain = found != nullptr ? static_cast<const char*>(found) - start : window;
        std::memcpy(buffer + stored, start, plain);
        stored += plain;
        read_ += plain;
        if (found == nullptr) {
            continue;
        }
        // A CR: the byte after it decides, even when it has yet to arrive.
        ++read_;
        if (read_ == end_) {
            Fill();
        }
        if (buffer_[read_] == '\n') {
            ++read_;
            complete = true;
            break;
        }
        buffer[stored++] = '\r';  // a lone CR is text; room was left for it
    }
    buffer[stored] = '\0';
    return stored;
}

// Reads in pieces of 1023 bytes until ReadLine reports the line end. The limit is checked before
// each piece: with limit 2000, pieces of 1023 reach 1023, then 2046, and the next check returns
// nothing.
std::optional<std::size_t> WinSocket::ReadWholeLine(std::string& line, std::size_t keep,
                                                    std::size_t limit) {
    line.clear();
    char piece[1024];
    std::size_t length = 0;
    bool complete = false;
    while (!complete) {
        if (length > limit) {
            return std::nullopt;
        }
        std::size_t count = ReadLine(piece, sizeof piece, complete);
        // Characters past keep are counted in length but not stored.
        if (line.size() < keep) {
            line.append(piece, std::min(count, keep - line.size()));
        }
        length += count;
    }
    return length;
}

// Buffered bytes go first; only an empty buffer calls Fill, which blocks for at least one byte.
std::size_t WinSocket::Receive(char* buffer, std::size_t size) {
    if (read_ == end_) {
        Fill();
    }
    const std::size_t count = std::min(size, end_ - read_);
    std::memcpy(buffer, buffer_.get() + read_, count);
    read_ += count;
    return count;
}

bool WinSocket::WaitReadable(std::chrono::milliseconds limit, const std::atomic<bool>* stop) {
    // Buffered bytes, and records TLS has already decrypted, have left the socket, so polling it
    // would miss them.
    if (read_ != end_ || (tls_ && tls_->Pending())) {
        return true;
    }
    return ::WaitReadable(socket_, limit, stop);
}

std::optional<Endpoint> WinSocket::Peer() const {
    Endpoint peer;
    peer.length = sizeof peer.address;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&peer.address), &peer.length) != 0) {
        return std::nullopt;
    }
    peer.family = peer.address.ss_family;
    return peer;
}

bool WinSocket::StartTls(const std::string& host, const TlsOptions& options, std::string* failure) {
    if (read_ != end_) {
        *failure = "the server sent more than its reply before the handshake";
        return false;
    }
    // Bytes queued now leave in the clear; left in the queue, they would be encrypted after the
    // handshake instead.
    Flush();
    // On failure Start gives null with *failure set, so the connection stays plain.
    tls_ = TlsSession::Start(socket_, host, options, failure);
    return tls_ != nullptr;
}

std::string WinSocket::TlsDescription() const {
    return tls_ ? tls_->Description() : std::string();
}

void WinSocket::Disconnect() noexcept {
    if (!connected_) {
        return;
    }
    // Cleared first, so a later call, such as the destructor's, returns at once.
    connected_ = false;
    try {
        Flush();
    } catch (int) {
        // The connection is going anyway.
    }
    if (tls_) {
        tls_->Close();
    }
    if (shutdown(socket_, SHUT_WR) != 0) {
        return;
    }
    char scratch[128];
    // Discards what arrives until the peer closes, an error occurs, or the receive time-out
    // expires; with no time-out set, this waits for the peer's close.
    while (recv(socket_, scratch, sizeof scratch, 0) > 0) {
    }
}

// No flush, close_notify or shutdown: the session and the buffered and queued bytes are discarded,
// and the descriptor is closed.
void WinSocket::Drop() noexcept {
    connected_ = false;
    tls_.reset();
    read_ = 0;
    end_ = 0;
    outgoing_.clear();
    CloseSocket();
}

void WinSocket::Reset(int type, int protocol) {
    Disconnect();
    tls_.reset();
    read_ = 0;
    end_ = 0;
    outgoing_.clear();
    // Unlike CloseSocket, a failing close throws, after the descriptor is marked gone.
    if (close(socket_) != 0) {
        socket_ = -1;
        ThrowLastError();
    }
    socket_ = -1;
    // A fresh AF_INET socket with the new type and protocol; time-outs of 0 mean none.
    OpenSocket(type, protocol, AF_INET);
    SetTimeouts(0, 0);
}
