/*
 * Runs the shared part of the OAuth 2.0 log-ins: Respond counts the server's challenges and
 * answers the first with the subclass's InitialResponse in Base64, and the second with its
 * ErrorAnswer after keeping the error report's status. ChooseOAuthMechanism picks a mechanism name
 * from a server's list, and OAuthErrorStatus pulls the status out of a decoded report.
 */
#include "collector/login/oauth_login.h"

#include <cctype>

#include "common/base64.h"
#include "common/ignore_case.h"

namespace {

// Statuses longer than this are cut here; the rest of the value is not read.
constexpr std::size_t kLongestStatus = 64;

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

}  // namespace

// The first challenge's text is not looked at. The token is logged only as kKeptQuiet, while the
// error answer is logged as sent. A third challenge gets GiveUp.
LoginStep OAuthLogin::Respond(std::string_view challenge) {
    ++answered_;
    if (answered_ == 1) {
        return LoginStep::Answer(Base64Encode(InitialResponse()), kKeptQuiet);
    }
    if (answered_ == 2) {
        refusal_ = OAuthErrorStatus(Base64Decode(challenge));
        const std::string answer = ErrorAnswer();
        return LoginStep::Answer(answer, answer);
    }
    return LoginStep::GiveUp();  // nothing more to say
}

// The preferred names form the outer loop, so OAUTHBEARER wins even when XOAUTH2 is listed first;
// the literal is returned, not the server's spelling.
std::optional<std::string_view> ChooseOAuthMechanism(const std::vector<std::string>& offered) {
    for (std::string_view name : {"OAUTHBEARER", "XOAUTH2"}) {
        for (const std::string& mechanism : offered) {
            if (EqualIgnoringCase(mechanism, name)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

// Example: {"status":"invalid_token"} gives invalid_token, and {"status": 401,...} gives 401.
// Without the key, at starts at the end and the result is "none given".
std::string OAuthErrorStatus(std::string_view report) {
    constexpr std::string_view kKey = "\"status\"";
    const std::size_t key = report.find(kKey);
    std::size_t at =
        key == std::string_view::npos ? report.size() : SkipBlanks(report, key + kKey.size());
    std::string status;
    if (at < report.size() && report[at] == ':') {
        at = SkipBlanks(report, at + 1);
        const bool quoted = at < report.size() && report[at] == '"';
        for (at += quoted ? 1 : 0; at < report.size() && status.size() < kLongestStatus; ++at) {
            const char c = report[at];
            if (quoted ? c == '"'
                       : !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                           c == '.')) {
                break;
            }
            status += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
        }
    }
    return status.empty() ? "none given" : status;
}
