/*
 * Builds the XOAUTH2 response from the context's user and token.
 */
#include "collector/login/xoauth2_login.h"

std::string Xoauth2Login::InitialResponse() const {
    return "user=" + context_.user + "\x01" + "auth=Bearer " + context_.password + "\x01\x01";
}
