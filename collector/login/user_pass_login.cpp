/*
 * Sends USER on the first call and PASS on the second, whatever the server said; an empty password
 * finishes after USER.
 */
#include "collector/login/user_pass_login.h"

LoginStep UserPassLogin::Respond(std::string_view) {
    if (Finished()) {
        return LoginStep::GiveUp();
    }
    ++sent_;
    if (sent_ == 1) {
        return LoginStep::Answer("USER " + context_.user);
    }
    return LoginStep::Answer("PASS " + context_.password, std::string("> PASS ") + kKeptQuiet);
}

bool UserPassLogin::Finished() const {
    return sent_ == 2 || (sent_ == 1 && context_.password.empty());
}
