#pragma once

#include <cstdio>
#include <string>

#include "oauth2/https_client.h"
#include "oauth2/server_answer.h"
#include "oauth2/token_file.h"

// The device authorization grant: codes asked for at deviceUrl for the
// client and scope of `client`, the user told on `out` where to enter which,
// then the token endpoint polled, as often as the server allows, until the
// user has signed in, declined, or the code has expired.
Problem RunDeviceFlow(const TokenFile& client, const std::string& deviceUrl,
                      const HttpsOptions& options, std::FILE* out, TokenGrant& grant);
