#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/login/login_mechanism.h"

// What the two OAuth 2.0 mechanisms share: the access token comes as the
// context's password and goes out in one Base64 response after the
// server's first (empty) challenge, so that servers which refuse an initial
// response on the AUTH line are served too; the exchange log shows it as a
// password. A server that refuses the token sends a Base64 JSON error
// report as a second challenge: it is answered as the mechanism requires,
// its "status" kept for the error line, and the server's next reply (a
// refusal) ends the log-in.
class OAuthLogin : public LoginMechanism {
  public:
    explicit OAuthLogin(const LoginContext& context) : context_(context) {}

    LoginStep Respond(std::string_view challenge) override;
    bool Finished() const override { return answered_ == 1; }
    std::string Refusal() const override { return refusal_; }

  protected:
    // The response before its Base64 encoding.
    virtual std::string InitialResponse() const = 0;
    // The line that answers the error report.
    virtual std::string ErrorAnswer() const = 0;

    const LoginContext context_;

  private:
    int answered_ = 0;
    std::string refusal_;
};

// The mechanism to use of those a server offers (names in any case):
// OAUTHBEARER before XOAUTH2; nothing when it offers neither.
std::optional<std::string_view> ChooseOAuthMechanism(const std::vector<std::string>& offered);

// The "status" of an error report (decoded JSON), made printable and cut
// short; "none given" when it has none.
std::string OAuthErrorStatus(std::string_view report);
