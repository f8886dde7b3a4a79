#pragma once

#include "collector/login/login_mechanism.h"

// POP3's APOP command (RFC 1939): the MD5 digest of the time stamp in the
// server's greeting followed by the password, so that the password itself
// never crosses the network.
class ApopLogin : public LoginMechanism {
  public:
    explicit ApopLogin(const LoginContext& context) : context_(context) {}

    std::string_view Name() const override { return "APOP"; }
    bool SpeaksPopCommands() const override { return true; }
    // The first challenge is the greeting.
    LoginStep Respond(std::string_view challenge) override;
    bool Finished() const override { return sent_; }

  private:
    const LoginContext context_;
    bool sent_ = false;
};
