#pragma once

#include "collector/login/login_mechanism.h"

// POP3's USER and PASS commands (RFC 1939); without a password, USER alone.
class UserPassLogin : public LoginMechanism {
  public:
    explicit UserPassLogin(const LoginContext& context) : context_(context) {}

    std::string_view Name() const override { return "USER"; }
    bool SpeaksPopCommands() const override { return true; }
    LoginStep Respond(std::string_view challenge) override;
    bool Finished() const override;

  private:
    const LoginContext context_;
    int sent_ = 0;  // commands given so far
};
