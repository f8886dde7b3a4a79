#pragma once

#include <memory>
#include <string_view>

#include "collector/login/login_mechanism.h"

// The mechanism of that name ("USER", "APOP", "LOGIN", "PLAIN", "MSN",
// "XOAUTH2", "OAUTHBEARER") for one log-in; null for a name not known here,
// or for one that cannot be had on this machine (MSN without its security
// package: logged).
std::unique_ptr<LoginMechanism> MakeLoginMechanism(std::string_view name,
                                                   const LoginContext& context);
