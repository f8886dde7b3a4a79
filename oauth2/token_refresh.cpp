/*
 * Renews an access token with the refresh token: NeedsRefresh decides when, Refresh posts the
 * form, and TakeGrant changes the file only after ReadTokenGrant accepts the answer.
 */
#include "oauth2/token_refresh.h"

#include "oauth2/server_answer.h"

bool NeedsRefresh(const TokenFile& file, std::int64_t now) {
    // E.g. expiresAt 1000 at now 700 leaves 300 seconds, which already counts; a grant with
    // expires_in 0 is refreshed on every later run.
    return file.expiresAt - now <= kRefreshMargin;
}

void TakeGrant(TokenFile& file, const TokenGrant& grant, std::int64_t now) {
    file.accessToken = grant.accessToken;
    if (!grant.refreshToken.empty()) {
        file.refreshToken = grant.refreshToken;
    }
    file.expiresAt = now + grant.expiresIn;
}

Problem Refresh(TokenFile& file, const HttpsOptions& options, std::int64_t now) {
    if (file.refreshToken.empty()) {
        return {kOauth2SignInAgain,
                "the access token has expired and there is no refresh token to renew it (the "
                "scope needs offline_access for one)"};
    }
    FormFields fields{{"grant_type", "refresh_token"},
                      {"refresh_token", file.refreshToken},
                      {"client_id", file.clientId}};
    // client_secret is sent only for a confidential client, and scope only when the file has one.
    if (!file.clientSecret.empty()) {
        fields.emplace_back("client_secret", file.clientSecret);
    }
    if (!file.scope.empty()) {
        fields.emplace_back("scope", file.scope);
    }
    HttpsAnswer answer;
    if (Problem problem = PostForm(file.tokenUrl, fields, options, answer)) {
        return problem;
    }
    TokenGrant grant;
    if (ReadTokenGrant(answer, grant)) {
        TakeGrant(file, grant, now);
        return {};
    }
    const ServerError error = ErrorIn(answer);
    // Only invalid_grant means the refresh token is spent; other refusals get Describe's message.
    if (error.code == "invalid_grant") {
        return {kOauth2SignInAgain,
                "the refresh token was refused, revoked or expired (" +
                    (error.description.empty() ? error.code : error.description) + ")"};
    }
    return {kOauth2ServerRefused, Describe(file.tokenUrl, answer)};
}
