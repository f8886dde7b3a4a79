#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collector/login/login_mechanism.h"

// The MSN security package of the security provider, loaded once per
// process. True when it is ready; a failure is logged and the next call
// starts again.
bool InitSecurityInterface();

// MSN: the client and the server exchange opaque security tokens in
// Base64, one a line, made by the provider's MSN package from the user name
// and password; the collector only carries them. Only once
// InitSecurityInterface has said yes. Over SMTP the text of the server's
// first challenge is not used.
class MsnLogin : public LoginMechanism {
  public:
    explicit MsnLogin(const LoginContext& context);
    ~MsnLogin() override;

    std::string_view Name() const override { return "MSN"; }
    std::size_t LongestChallenge() const override;
    // The package's token size and the user's credentials.
    LoginStep Begin() override;
    LoginStep Respond(std::string_view challenge) override;
    // The server's yes may come at any step.
    bool Finished() const override { return true; }

  private:
    class Exchange;

    const LoginContext context_;
    std::unique_ptr<Exchange> exchange_;
    unsigned long maxToken_ = 0;
    std::vector<unsigned char> output_;
    bool firstChallenge_ = true;
};
