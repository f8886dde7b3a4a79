#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/endpoints.h"
#include "net/tls_session.h"

// A blocking TCP connection (IPv6 or IPv4) with send and receive time-outs, a 4096-byte
// receive buffer and line reading. Every failure is thrown as a plain int:
// the Windows Sockets number of the failed call, or 10057 when the peer closed
// the connection while data was awaited.
//
// Lines end in CR LF. Line reading is bounded by the caller's buffer and
// never splits a CR LF between two reads: every dialogue of the collector
// reads through ReadLine or ReadWholeLine, so the rule for a full buffer
// lives here alone.
class WinSocket {
  public:
    static constexpr std::size_t kBufferSize = 4096;

    WinSocket(int type, int protocol, unsigned receiveTimeoutMs, unsigned sendTimeoutMs);
    // Takes over a socket that is already connected (any stream socket).
    explicit WinSocket(int connectedDescriptor);
    // Not virtual: nothing derives from the stream, and a polymorphic type
    // would make the sanitizer's type check misread the clean-up of a
    // constructor that throws (no socket to be had) as a wrong object.
    ~WinSocket();
    WinSocket(const WinSocket&) = delete;
    WinSocket& operator=(const WinSocket&) = delete;

    // A time-out of 0 means none.
    void SetTimeouts(unsigned receiveTimeoutMs, unsigned sendTimeoutMs);
    // host is a dotted IPv4 address or an IPv6 literal (brackets allowed),
    // used as it is, or a name to resolve: each of its addresses is tried in
    // turn; the error of the last attempt is thrown.
    void Connect(const std::string& host, int port);
    // Sends whatever Write queued, then the given bytes.
    std::size_t Send(const char* data, std::size_t length);
    WinSocket& SendText(const std::string& text);

    // Queues bytes for sending; they leave in large blocks, at the latest
    // before the next read or send. Bulk data (a relayed message) goes this
    // way so that its many small lines do not each cost a system call.
    void Write(std::string_view data);
    void Flush();

    int GetChar() {
        if (read_ == end_) {
            Fill();
        }
        return static_cast<unsigned char>(buffer_[read_++]);
    }

    // Reads up to and without the CR LF into buffer (zero-terminated). When
    // size - 1 bytes come first, returns them with complete false; the rest
    // of the line comes with the next call. A CR that fills the buffer is
    // stored only when the byte after it is not the LF of a line end, so the
    // pieces joined with CR LF after each complete one give back the input.
    std::size_t ReadLine(char* buffer, std::size_t size, bool& complete);

    // One whole line, however long: its first `keep` characters into line,
    // the rest read and dropped. Returns the line's full length (without the
    // CR LF), or nothing when it runs past `limit` characters: reading then
    // stops there, and the stream is no longer at a line start.
    std::optional<std::size_t> ReadWholeLine(std::string& line, std::size_t keep,
                                             std::size_t limit);

    // Up to size bytes into buffer, at least one: those already received,
    // else what one receive brings. Throws as GetChar does. For a byte
    // stream, or lines cut by a rule of the caller's own.
    std::size_t Receive(char* buffer, std::size_t size);

    // Whether bytes wait to be read (or the peer's close to be seen): at
    // once when some are already received, else after waiting up to limit
    // for the socket (given up early once *stop is set; see WaitReadable).
    // Never throws; a socket that failed counts as readable, so that the
    // read that follows tells the failure.
    bool WaitReadable(std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr);

    // The address the connection goes to; nothing when it cannot be told.
    std::optional<Endpoint> Peer() const;

    // Secures the connection (TLS as a client of host) from here on: reads
    // and writes go through the session, failing as before. False, with the
    // reason, when the handshake fails; also when the server has sent
    // anything not yet read (nothing sent in the clear may pass for what
    // comes secured).
    bool StartTls(const std::string& host, const TlsOptions& options, std::string* failure);
    bool Secured() const { return tls_ != nullptr; }
    // The protocol version and cipher: "TLSv1.3, TLS_AES_256_GCM_SHA384".
    std::string TlsDescription() const;

    // Graceful close: ends the sending direction and drains until the peer
    // closes. Never throws; the socket stays open.
    void Disconnect() noexcept;

    // Closes the connection at once, without the graceful close: for a peer
    // that may never stop sending. Unread and queued bytes are dropped; the
    // object is done with.
    void Drop() noexcept;

    // Disconnect, close, and a fresh unconnected socket without time-outs;
    // unread bytes are dropped.
    void Reset(int type, int protocol);

  private:
    // Receives into the empty buffer; throws on failure or the peer's close.
    void Fill();
    void OpenSocket(int type, int protocol, int family);
    void CloseSocket() noexcept;

    // Through TLS when the connection is secured.
    void SendAll(const char* data, std::size_t length);
    // Straight to the socket.
    void SendRaw(const char* data, std::size_t length);

    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<TlsSession> tls_;
    std::string outgoing_;
    std::size_t read_ = 0;
    std::size_t end_ = 0;
    int socket_ = -1;
    int type_ = 0;
    int protocol_ = 0;
    int family_ = 0;
    unsigned receiveTimeoutMs_ = 0;
    unsigned sendTimeoutMs_ = 0;
    bool connected_ = false;
};
