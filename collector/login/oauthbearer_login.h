#pragma once

#include "collector/login/oauth_login.h"

// OAUTHBEARER (RFC 7628): the GS2 header "n,a=" the user ",", then ^A and
// the server's host, its port and "auth=Bearer " the token, each followed
// by ^A, and a final ^A; its error report is answered with ^A ("AQ==").
class OAuthBearerLogin : public OAuthLogin {
  public:
    using OAuthLogin::OAuthLogin;

    std::string_view Name() const override { return "OAUTHBEARER"; }

  protected:
    std::string InitialResponse() const override;
    std::string ErrorAnswer() const override { return "AQ=="; }
};
