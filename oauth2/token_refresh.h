#pragma once

#include <cstdint>

#include "oauth2/https_client.h"
#include "oauth2/server_answer.h"
#include "oauth2/token_file.h"

// An access token is refreshed when it expires within this many seconds, so
// that a session started with it does not see it expire.
inline constexpr std::int64_t kRefreshMargin = 300;

// Whether the access token of file must be refreshed at time now (seconds
// since the epoch).
bool NeedsRefresh(const TokenFile& file, std::int64_t now);

// Takes the tokens of a successful grant received at now into file; a grant
// without a refresh token keeps the one file has.
void TakeGrant(TokenFile& file, const TokenGrant& grant, std::int64_t now);

// Asks the token endpoint for a new access token with the refresh token
// (RFC 6749, section 6) and takes it into file. kOauth2SignInAgain when the
// server refuses the refresh token (or file holds none): only init can mend
// that. file is unchanged on any problem.
Problem Refresh(TokenFile& file, const HttpsOptions& options, std::int64_t now);
