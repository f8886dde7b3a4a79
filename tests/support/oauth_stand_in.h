#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/real_mail_servers.h"

// The stand-in OAuth 2.0 authorization server (tests/servers/oauth_server.py)
// over TLS on loopback with the certificate given, answering as the script
// (a JSON text) says. Stopped when the object goes.
class OAuthStandIn {
  public:
    OAuthStandIn(const std::string& directory, const TlsFiles& tls, const std::string& script);
    ~OAuthStandIn();
    OAuthStandIn(const OAuthStandIn&) = delete;
    OAuthStandIn& operator=(const OAuthStandIn&) = delete;

    // https://127.0.0.1:port/path
    std::string Url(const std::string& path) const;
    // The requests received so far, one JSON object a line: time, path, form.
    std::vector<std::string> Requests() const;

  private:
    std::string directory_;
    pid_t process_ = 0;
    int port_ = 0;
};
