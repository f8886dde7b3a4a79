#pragma once

#include "collector/login/login_mechanism.h"

// LOGIN: the server asks "Username:" and "Password:" in Base64 and is
// answered in Base64. The exchange log shows the user name as sent and
// never the password.
class AuthLogin : public LoginMechanism {
  public:
    explicit AuthLogin(const LoginContext& context) : context_(context) {}

    std::string_view Name() const override { return "LOGIN"; }
    LoginStep Respond(std::string_view challenge) override;
    bool Finished() const override { return answered_ == 2; }

  private:
    const LoginContext context_;
    int answered_ = 0;
};
