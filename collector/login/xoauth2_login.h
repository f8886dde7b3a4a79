#pragma once

#include "collector/login/oauth_login.h"

// XOAUTH2: "user=" the user, ^A, "auth=Bearer " the token, ^A ^A; its
// error report is answered with an empty line.
class Xoauth2Login : public OAuthLogin {
  public:
    using OAuthLogin::OAuthLogin;

    std::string_view Name() const override { return "XOAUTH2"; }

  protected:
    std::string InitialResponse() const override;
    std::string ErrorAnswer() const override { return ""; }
};
