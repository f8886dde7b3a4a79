/*
 * Signs in through a browser in stages: a random verifier and state, a loopback listener, and the
 * authorization address shown to the user. The answer is then awaited until one deadline, its
 * state and error are checked, and the code is exchanged at the token endpoint. Any step's Problem
 * ends the flow.
 */
#include "oauth2/browser_flow.h"

#include <chrono>

#include "oauth2/pkce.h"
#include "oauth2/redirect_wait.h"
#include "oauth2/url_query.h"

namespace {

// 256 bits each: a verifier of 43 characters, the shortest RFC 7636 allows,
// and a state no one can guess.
constexpr std::size_t kSecretBytes = 32;

// Only the challenge derived from verifier goes into the address; the verifier itself is sent
// later in the exchange. Provider extras follow OAuth's fields, joined with & when authUrl already
// holds a query.
std::string AuthorizationAddress(const TokenFile& client, const BrowserSignIn& signIn,
                                 const std::string& redirectUri, const std::string& state,
                                 const std::string& verifier) {
    QueryFields fields{{"response_type", "code"},
                       {"client_id", client.clientId},
                       {"redirect_uri", redirectUri},
                       {"scope", client.scope},
                       {"state", state},
                       {"code_challenge", CodeChallenge(verifier)},
                       {"code_challenge_method", "S256"}};
    fields.insert(fields.end(), signIn.extraFields.begin(), signIn.extraFields.end());
    const char joint = signIn.authUrl.find('?') == std::string::npos ? '?' : '&';
    return signIn.authUrl + joint + QueryText(fields);
}

// Minutes are rounded up: 600 s prints 10, 601 prints 11. The port fills both ends of the ssh
// forward.
void TellUser(const std::string& address, const RedirectWait& wait, long waitSeconds,
              std::FILE* out) {
    const std::string port = std::to_string(wait.Port());
    const std::string redirectUri = wait.RedirectUri();
    std::fprintf(out,
                 "To sign in, open this address in a browser:\n\n%s\n\n"
                 "Waiting %ld minutes for the browser to come back to %s.\n"
                 "If the browser runs on another machine, forward the port before signing in\n"
                 "(ssh -L %s:127.0.0.1:%s to this machine), or sign in and then paste here the\n"
                 "address the browser shows in its address bar (%s?code=...).\n",
                 address.c_str(), (waitSeconds + 59) / 60, redirectUri.c_str(), port.c_str(),
                 port.c_str(), redirectUri.c_str());
    std::fflush(out);
}

// Sends the same redirect URI as the authorization request and the verifier behind its challenge,
// plus client_secret only when the client has one. An answer with no readable token becomes
// kOauth2ServerRefused.
Problem Exchange(const TokenFile& client, const std::string& code, const std::string& redirectUri,
                 const std::string& verifier, const HttpsOptions& options, TokenGrant& grant) {
    FormFields fields{{"grant_type", "authorization_code"},
                      {"code", code},
                      {"redirect_uri", redirectUri},
                      {"client_id", client.clientId},
                      {"code_verifier", verifier}};
    if (!client.clientSecret.empty()) {
        fields.emplace_back("client_secret", client.clientSecret);
    }
    HttpsAnswer answer;
    if (Problem problem = PostForm(client.tokenUrl, fields, options, answer)) {
        return problem;
    }
    if (!ReadTokenGrant(answer, grant)) {
        return {kOauth2ServerRefused, Describe(client.tokenUrl, answer)};
    }
    return {};
}

}  // namespace

Problem RunBrowserFlow(const TokenFile& client, const BrowserSignIn& signIn,
                       const HttpsOptions& options, int input, std::FILE* out, TokenGrant& grant) {
    std::string verifier;
    std::string state;
    // Both secrets come first, so a failing random source ends the flow before anything is shown.
    if (!RandomUrlText(kSecretBytes, verifier) || !RandomUrlText(kSecretBytes, state)) {
        return {kOauth2NotSignedIn, "the system's random source failed"};
    }
    RedirectWait wait;
    // The listener is opened before the address is built, as the redirect URI the address carries
    // comes from the listener.
    if (Problem problem = wait.Listen()) {
        return problem;
    }
    const std::string redirectUri = wait.RedirectUri();
    TellUser(AuthorizationAddress(client, signIn, redirectUri, state, verifier), wait,
             signIn.waitSeconds, out);
    RedirectAnswer answer;
    // The deadline counts from now, after the address has been shown.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(signIn.waitSeconds);
    if (Problem problem = wait.Wait(input, deadline, state, out, answer)) {
        return problem;
    }
    // Checked before the error fields, so even an error answer counts only when it carries this
    // sign-in's state.
    if (answer.state != state) {
        return {kOauth2NotSignedIn,
                "the answer does not belong to this sign-in (its state differs: an address from "
                "an earlier sign-in, or forged); run init again"};
    }
    // access_denied is the user declining; any other error is reported as the server's refusal.
    if (answer.error == "access_denied") {
        return {kOauth2NotSignedIn, "the sign-in was declined"};
    }
    if (!answer.error.empty()) {
        return {kOauth2ServerRefused,
                signIn.authUrl + ": the server refused: " + answer.error +
                    (answer.errorDescription.empty() ? "" : " (" + answer.errorDescription + ")")};
    }
    return Exchange(client, answer.code, redirectUri, verifier, options, grant);
}
