#pragma once

#include <cstdio>
#include <string>

#include "oauth2/https_client.h"
#include "oauth2/server_answer.h"
#include "oauth2/token_file.h"

// Where a sign-in in a browser starts, and what the provider wants in the
// authorization request beyond OAuth's own fields.
struct BrowserSignIn {
    std::string authUrl;
    FormFields extraFields;
    long waitSeconds = 600;  // the longest the whole sign-in may take
};

// The authorization-code grant with PKCE (S256) and a loopback redirect:
// the user told on out which address to open in a browser, the answer
// taken from the browser's redirect to 127.0.0.1 or from the address pasted
// on input, its state checked, and the code exchanged, with the verifier,
// at the client's token endpoint.
Problem RunBrowserFlow(const TokenFile& client, const BrowserSignIn& signIn,
                       const HttpsOptions& options, int input, std::FILE* out, TokenGrant& grant);
