#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// A blocking IPv4 TCP connection with send and receive time-outs, a 4096-byte
// receive buffer and line reading. Every failure is thrown as a plain int:
// the Windows Sockets number of the failed call, or 10057 when the peer closed
// the connection while data was awaited.
class WinSocket {
  public:
    static constexpr std::size_t kBufferSize = 4096;

    WinSocket(int type, int protocol, unsigned receiveTimeoutMs, unsigned sendTimeoutMs);
    // Takes over a socket that is already connected (any stream socket).
    explicit WinSocket(int connectedDescriptor);
    virtual ~WinSocket();
    WinSocket(const WinSocket&) = delete;
    WinSocket& operator=(const WinSocket&) = delete;

    // A time-out of 0 means none.
    void SetTimeouts(unsigned receiveTimeoutMs, unsigned sendTimeoutMs);
    // host is a dotted IPv4 address (used as it is) or a name to resolve.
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
        if (read_ < end_) {
            return static_cast<unsigned char>(buffer_[read_++]);
        }
        return Refill();
    }

    // Reads up to and without the terminator into buffer (zero-terminated).
    // When size - 1 bytes come first, returns them with complete false; the
    // rest of the line comes with the next call.
    std::size_t ReadLine(char* buffer, std::size_t size, bool& complete, const char* terminator);

    // Graceful close: ends the sending direction and drains until the peer
    // closes. Never throws; the socket stays open.
    void Disconnect() noexcept;

    // Disconnect, close, and a fresh unconnected socket without time-outs;
    // unread bytes are dropped.
    void Reset(int type, int protocol);

  private:
    int Refill();
    void OpenSocket(int type, int protocol);
    void CloseSocket() noexcept;

    void SendAll(const char* data, std::size_t length);

    std::unique_ptr<char[]> buffer_;
    std::string outgoing_;
    std::size_t read_ = 0;
    std::size_t end_ = 0;
    int socket_ = -1;
    bool connected_ = false;
};
