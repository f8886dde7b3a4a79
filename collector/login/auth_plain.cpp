/*
 * Answers the clear-text prompts "Username:" then "Password:", compared without regard to case;
 * answered_ counts them and Finished holds at 2.
 */
#include "collector/login/auth_plain.h"

#include "common/ignore_case.h"

LoginStep AuthPlain::Respond(std::string_view challenge) {
    if (answered_ == 0) {
        if (!EqualIgnoringCase(challenge, "Username:")) {
            return LoginStep::GiveUp("Expected username request");
        }
        ++answered_;
        return LoginStep::Answer(context_.user, context_.user);
    }
    if (answered_ == 1) {
        if (!EqualIgnoringCase(challenge, "Password:")) {
            return LoginStep::GiveUp("Expected password request");
        }
        ++answered_;
        return LoginStep::Answer(context_.password, kKeptQuiet);
    }
    // Any challenge after the password gives up without an error line.
    return LoginStep::GiveUp();  // nothing more to say
}
