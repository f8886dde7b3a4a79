#pragma once

#include <string>
#include <vector>

#include "tests/support/real_mail_servers.h"

// A certificate authority made at test time with the openssl command, and
// server certificates it signs: what a site's own authority would be.
class TestAuthority {
  public:
    // Key and certificate in directory (created).
    TestAuthority(const std::string& directory, const std::string& name);

    // The authority's certificate, for TlsCaFile.
    const std::string& Certificate() const { return certificate_; }

    // A server certificate for the names ("DNS:localhost", "IP:127.0.0.1"),
    // signed by this authority, with its key; files named after `file`.
    TlsFiles Issue(const std::string& file, const std::vector<std::string>& names) const;

  private:
    std::string directory_;
    std::string certificate_;
    std::string key_;
};
