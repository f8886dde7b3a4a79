#pragma once

#include "collector/login/login_mechanism.h"

// PLAIN as the site's older SMTP servers offer it: a prompted dialogue in
// clear text ("Username:", "Password:"), not the single Base64 response of
// RFC 4616. The exchange log shows the user name and never the password.
class AuthPlain : public LoginMechanism {
  public:
    explicit AuthPlain(const LoginContext& context) : context_(context) {}

    std::string_view Name() const override { return "PLAIN"; }
    LoginStep Respond(std::string_view challenge) override;
    bool Finished() const override { return answered_ == 2; }

  private:
    const LoginContext context_;
    int answered_ = 0;
};
