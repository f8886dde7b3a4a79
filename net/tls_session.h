#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// How the server's certificate is checked (the collector's TlsVerify and
// TlsCaFile settings).
struct TlsOptions {
    bool verify = true;  // the chain against the trusted authorities, and the name
    std::string caFile;  // further trusted certificates (PEM); empty for none
};

// Frees what OpenSSL keeps for the calling thread (its error queue and the
// like). A worker calls it before it reports itself done: its own clean-up at
// thread exit may come after the process has ended, and what is freed there
// would be lost. A later use in the same thread simply starts afresh.
void ReleaseThreadTlsState();

// TLS (OpenSSL) on a connected socket, for the line stream: the handshake,
// then reads and writes that fail the way the plain socket's do (Windows
// Sockets numbers thrown as ints), so the dialogues above never know.
class TlsSession {
  public:
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The handshake as a client of host (a name, or an address literal
    // checked as an address). Nothing, with the reason in *failure (the
    // verification's own words when the certificate was refused).
    static std::unique_ptr<TlsSession> Start(int socket, const std::string& host,
                                             const TlsOptions& options, std::string* failure);

    // Bytes into buffer, at least one; throws on failure, a time-out, or
    // the peer's close.
    std::size_t Read(char* buffer, std::size_t size);
    // Whether Read has bytes already decrypted, without waiting for the socket.
    bool Pending() const;
    // All of data as TLS records, to be sent as they are; valid until the
    // next call. Throws on failure.
    std::string_view Encrypt(const char* data, std::size_t length);
    // Tells the peer the session ends (close_notify); never throws.
    void Close() noexcept;

    // "TLSv1.3, TLS_AES_256_GCM_SHA384".
    std::string Description() const;

  private:
    struct Ssl;
    explicit TlsSession(std::unique_ptr<Ssl> ssl);
    [[noreturn]] void ThrowFailure(int result);

    std::unique_ptr<Ssl> ssl_;
};
