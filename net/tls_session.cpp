#include "net/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "net/endpoints.h"
#include "platform/winsock_errors.h"

namespace {

bool IsAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string LastOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "the connection was closed";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The socket under the session, read and written as the plain stream does:
// a send to a peer that has gone is an error, never SIGPIPE, and a time-out
// (EAGAIN) is a failure, not a retry. While a block of data is encrypted its
// records are gathered, to leave in one send as the plain stream's blocks do
// instead of one send for each record of at most 16 KB.
struct SocketLink {
    int socket = -1;
    bool gathering = false;
    std::string gathered;
};

SocketLink& Link(BIO* bio) {
    return *static_cast<SocketLink*>(BIO_get_data(bio));
}

int SocketWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    SocketLink& link = Link(bio);
    if (link.gathering) {
        link.gathered.append(data, static_cast<std::size_t>(length));
        return length;
    }
    ssize_t count;
    do {
        count = send(link.socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return static_cast<int>(count);
}

int SocketRead(BIO* bio, char* data, int length) {
    ssize_t count;
    do {
        count = recv(Link(bio).socket, data, static_cast<std::size_t>(length), 0);
    } while (count < 0 && errno == EINTR);
    BIO_clear_retry_flags(bio);
    return static_cast<int>(count);
}

long SocketControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO* SocketBio(SocketLink& link) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gannet socket");
        BIO_meth_set_write(made, SocketWrite);
        BIO_meth_set_read(made, SocketRead);
        BIO_meth_set_ctrl(made, SocketControl);
        BIO_meth_set_create(made, SocketCreate);
        return made;
    }();
    BIO* bio = BIO_new(method);
    if (bio != nullptr) {
        BIO_set_data(bio, &link);
    }
    return bio;
}

// One context per way of checking, for the life of the process: loading the
// system's trusted certificates is the costly part of a context, and every
// session of a run checks the same way.
SSL_CTX* SharedContext(const TlsOptions& options, std::string* failure) {
    static std::mutex mutex;
    // Never destroyed: OpenSSL cleans up at exit on its own, after which no
    // context may be freed; held by a static, they are not leaks either.
    static auto* contexts = new std::map<std::pair<bool, std::string>, SSL_CTX*>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& context = (*contexts)[{options.verify, options.caFile}];
    if (context != nullptr) {
        return context;
    }
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) {
        *failure = LastOpenSslError();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    // AES-128 first among the TLS 1.3 suites (servers take the client's
    // order unless told otherwise): ample for mail, and cheaper than AES-256
    // for the relayed mail, which passes through twice.
    SSL_CTX_set_ciphersuites(
        made, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    // A peer that closes without ending the session reads as a close, as on
    // a plain connection: the dialogues' own terminators tell a cut message.
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Read records in large blocks: without it every record costs two reads
    // of the socket (its header, then its body), and a POP3 server proxying
    // TLS sends many small records.
    SSL_CTX_set_read_ahead(made, 1);
    SSL_CTX_set_default_read_buffer_len(made, 64 * 1024);
    if (options.verify) {
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(made);
        if (!options.caFile.empty() &&
            SSL_CTX_load_verify_locations(made, options.caFile.c_str(), nullptr) != 1) {
            *failure = "cannot read the certificates of " + options.caFile;
            ERR_clear_error();
            SSL_CTX_free(made);
            return nullptr;
        }
    } else {
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    }
    context = made;
    return context;
}

}  // namespace

void ReleaseThreadTlsState() {
    OPENSSL_thread_stop();
}

struct TlsSession::Ssl {
    SSL* ssl = nullptr;
    SocketLink link;  // outlives the BIO, which SSL_free frees
    ~Ssl() { SSL_free(ssl); }
};

TlsSession::TlsSession(std::unique_ptr<Ssl> ssl) : ssl_(std::move(ssl)) {}

TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::Start(int socket, const std::string& host,
                                              const TlsOptions& options, std::string* failure) {
    SSL_CTX* context = SharedContext(options, failure);
    if (context == nullptr) {
        return nullptr;
    }
    auto ssl = std::make_unique<Ssl>();
    ssl->ssl = SSL_new(context);
    ssl->link.socket = socket;
    BIO* bio = ssl->ssl == nullptr ? nullptr : SocketBio(ssl->link);
    if (bio == nullptr) {
        *failure = LastOpenSslError();
        return nullptr;
    }
    SSL_set_bio(ssl->ssl, bio, bio);
    // An address is checked without its zone (which names an interface of
    // this machine, not the server), and never sent as a name (RFC 6066).
    const std::string address = WithoutZone(host);
    const bool literal = IsAddressLiteral(address);
    if (!literal) {
        // The macro of that name hides a C cast; this is the call it makes.
        SSL_ctrl(ssl->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str()));
    }
    if (options.verify) {
        X509_VERIFY_PARAM* check = SSL_get0_param(ssl->ssl);
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (literal ? X509_VERIFY_PARAM_set1_ip_asc(check, address.c_str()) != 1
                    : X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0) != 1) {
            *failure = "cannot check the name " + host;
            return nullptr;
        }
    }
    ERR_clear_error();
    const int result = SSL_connect(ssl->ssl);
    if (result != 1) {
        const long verified = SSL_get_verify_result(ssl->ssl);
        if (verified != X509_V_OK) {
            *failure =
                std::string("certificate refused: ") + X509_verify_cert_error_string(verified);
            ERR_clear_error();
        } else if (SSL_get_error(ssl->ssl, result) == SSL_ERROR_SYSCALL && errno != 0) {
            *failure = "socket error " + std::to_string(platform::WinsockErrorFromErrno(errno));
            ERR_clear_error();
        } else {
            *failure = LastOpenSslError();
        }
        return nullptr;
    }
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(ssl)));
}

void TlsSession::ThrowFailure(int result) {
    const int error = SSL_get_error(ssl_->ssl, result);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) {
        throw static_cast<int>(platform::kWsaNotConnected);
    }
    if (error == SSL_ERROR_SYSCALL) {
        // No errno: the peer closed the connection without ending the session.
        throw static_cast<int>(errno != 0 ? platform::WinsockErrorFromErrno(errno)
                                          : platform::kWsaNotConnected);
    }
    throw static_cast<int>(platform::kWsaConnectionAborted);
}

std::size_t TlsSession::Read(char* buffer, std::size_t size) {
    std::size_t count = 0;
    errno = 0;
    const int result = SSL_read_ex(ssl_->ssl, buffer, size, &count);
    if (result != 1) {
        ThrowFailure(result);
    }
    return count;
}

bool TlsSession::Pending() const {
    return SSL_pending(ssl_->ssl) > 0;
}

std::string_view TlsSession::Encrypt(const char* data, std::size_t length) {
    SocketLink& link = ssl_->link;
    link.gathered.clear();  // keeps the capacity for the next block
    link.gathering = true;
    while (length > 0) {
        std::size_t count = 0;
        errno = 0;
        const int result = SSL_write_ex(ssl_->ssl, data, length, &count);
        if (result != 1) {
            link.gathering = false;
            ThrowFailure(result);
        }
        data += count;
        length -= count;
    }
    link.gathering = false;
    return link.gathered;
}

void TlsSession::Close() noexcept {
    SSL_shutdown(ssl_->ssl);
    ERR_clear_error();
}

std::string TlsSession::Description() const {
    return std::string(SSL_get_version(ssl_->ssl)) + ", " +
           SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_->ssl));
}
