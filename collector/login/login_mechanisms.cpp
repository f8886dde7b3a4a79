/*
 * Names each log-in mechanism with a factory in a fixed table; MakeLoginMechanism walks it and
 * calls the first entry whose name matches exactly, case included, so "login" finds nothing and
 * returns null.
 */
#include "collector/login/login_mechanisms.h"

#include "collector/login/apop_login.h"
#include "collector/login/auth_login.h"
#include "collector/login/auth_plain.h"
#include "collector/login/msn_security.h"
#include "collector/login/oauthbearer_login.h"
#include "collector/login/user_pass_login.h"
#include "collector/login/xoauth2_login.h"

namespace {

template <typename Mechanism>
std::unique_ptr<LoginMechanism> Make(const LoginContext& context) {
    return std::make_unique<Mechanism>(context);
}

std::unique_ptr<LoginMechanism> MakeMsn(const LoginContext& context) {
    // MSN needs the security provider loaded; when InitSecurityInterface fails, which it logs, no
    // mechanism is made and the caller gets null as for an unknown name.
    return InitSecurityInterface() ? Make<MsnLogin>(context) : nullptr;
}

struct Entry {
    std::string_view name;
    std::unique_ptr<LoginMechanism> (*make)(const LoginContext& context);
};

constexpr Entry kMechanisms[] = {
    {"USER", Make<UserPassLogin>},
    {"APOP", Make<ApopLogin>},
    {"LOGIN", Make<AuthLogin>},
    {"PLAIN", Make<AuthPlain>},
    {"MSN", MakeMsn},
    {"XOAUTH2", Make<Xoauth2Login>},
    {"OAUTHBEARER", Make<OAuthBearerLogin>},
};

}  // namespace

std::unique_ptr<LoginMechanism> MakeLoginMechanism(std::string_view name,
                                                   const LoginContext& context) {
    for (const Entry& entry : kMechanisms) {
        if (entry.name == name) {
            return entry.make(context);
        }
    }
    return nullptr;
}
