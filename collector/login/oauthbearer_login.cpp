#include "collector/login/oauthbearer_login.h"

namespace {

// RFC 5801: "," and "=" in the authorization identity are written "=2C"
// and "=3D".
std::string Gs2Name(const std::string& user) {
    std::string escaped;
    for (char c : user) {
        escaped += c == ',' ? "=2C" : c == '=' ? "=3D" : std::string(1, c);
    }
    return escaped;
}

}  // namespace

std::string OAuthBearerLogin::InitialResponse() const {
    return "n,a=" + Gs2Name(context_.user) + ",\x01" + "host=" + context_.host + "\x01" +
           "port=" + std::to_string(context_.port) + "\x01" + "auth=Bearer " + context_.password +
           "\x01\x01";
}
