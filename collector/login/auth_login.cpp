/*
 * Answers the LOGIN prompts in order, decoding each challenge from Base64 and encoding each
 * answer; answered_ counts the prompts met, so Finished holds after the second.
 */
#include "collector/login/auth_login.h"

#include "common/base64.h"
#include "common/ignore_case.h"

LoginStep AuthLogin::Respond(std::string_view challenge) {
    const std::string asked = Base64Decode(challenge);
    if (answered_ == 0) {
        if (!EqualIgnoringCase(asked, "Username:")) {
            return LoginStep::GiveUp("Expected username request, got %s", asked.c_str());
        }
        ++answered_;
        const std::string user = Base64Encode(context_.user);
        // The log shows the Base64 user name, just as it is sent.
        return LoginStep::Answer(user, user);
    }
    if (answered_ == 1) {
        if (!EqualIgnoringCase(asked, "Password:")) {
            return LoginStep::GiveUp("Expected password request, got %s", asked.c_str());
        }
        ++answered_;
        return LoginStep::Answer(Base64Encode(context_.password), kKeptQuiet);
    }
    return LoginStep::GiveUp();  // nothing more to say
}
