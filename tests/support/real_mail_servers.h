#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The real servers of the end-to-end tests, each a process of its own in a
// directory of the test's, stopped when the object goes.

// A server's certificate chain and key (PEM files), for TLS.
struct TlsFiles {
    std::string certificate;
    std::string key;
};

// Bearer tokens that the POP3 server checks itself (tests/support/
// bearer_tokens.h makes them), with AUTH of the mechanisms named.
struct BearerTokenCheck {
    std::string key;  // the HS256 key's bytes
    std::string mechanisms = "xoauth2 oauthbearer";
    std::string audienceSetting = "client_id";  // the setting that checks "aud"
};

// OAuth 2.0 log-ins that the SMTP server takes instead of passwords.
struct SmtpBearerLogIn {
    std::string user;
    std::string token;
    std::string mechanisms = "XOAUTH2 OAUTHBEARER";
};

// Dovecot serving POP3 for the given "name:password" users. With TLS files
// it offers STLS and listens for POP3 over implicit TLS on TlsPort() too.
// With a token check, the users log in with bearer tokens too.
class Pop3ServerProcess {
  public:
    Pop3ServerProcess(const std::string& directory, const std::vector<std::string>& users,
                      const TlsFiles* tls = nullptr, const std::string& listen = "127.0.0.1",
                      const BearerTokenCheck* tokens = nullptr);
    ~Pop3ServerProcess();
    Pop3ServerProcess(const Pop3ServerProcess&) = delete;
    Pop3ServerProcess& operator=(const Pop3ServerProcess&) = delete;

    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    // Puts a message (CR LF line ends) into the user's mailbox.
    void Drop(const std::string& user, const std::string& name, const std::string& content);
    // How many messages the user's mailbox holds.
    int Count(const std::string& user) const;

  private:
    std::string directory_;
    pid_t process_ = -1;
    int port_ = 0;
    int tlsPort_ = 0;
};

// aiosmtpd storing every message per recipient; with a user, AUTH is required,
// and with a bearer log-in, AUTH of its mechanisms.
// With TLS files it requires STARTTLS before anything else, or (implicit)
// speaks TLS from the start.
class SmtpServerProcess {
  public:
    explicit SmtpServerProcess(const std::string& directory, const std::string& user = "",
                               const std::string& password = "", const TlsFiles* tls = nullptr,
                               bool implicitTls = false, const SmtpBearerLogIn* bearer = nullptr);
    ~SmtpServerProcess();
    SmtpServerProcess(const SmtpServerProcess&) = delete;
    SmtpServerProcess& operator=(const SmtpServerProcess&) = delete;

    int Port() const { return port_; }
    // The messages delivered to a recipient, in the order they came.
    std::vector<std::string> Delivered(const std::string& recipient) const;

  private:
    std::string directory_;
    pid_t process_ = -1;
    int port_ = 0;
};
