#pragma once

#include <cstdint>
#include <string>

#include "oauth2/https_client.h"

// The answers of an authorization server's endpoints, read without trusting
// them: every field checked for its type and bounds.

// A successful answer of the token endpoint.
struct TokenGrant {
    std::string accessToken;
    std::string refreshToken;  // empty when the server sent none
    std::int64_t expiresIn = 0;
};

// A successful answer of the device authorization endpoint.
struct DeviceCode {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::string verificationUriComplete;  // empty when the server sent none
    std::int64_t interval = 5;            // seconds between polls
    std::int64_t expiresIn = 0;           // seconds the codes stay valid
};

// An error answer: the OAuth error code and its description (made fit for
// one line of a terminal), or neither when the answer is no such error.
struct ServerError {
    std::string code;
    std::string description;
};

// The error the answer carries (an "error" member), if any.
ServerError ErrorIn(const HttpsAnswer& answer);

// The message for an error answer, or for an answer not understood.
std::string Describe(const std::string& url, const HttpsAnswer& answer);

// True with the grant when the answer is a successful token answer.
bool ReadTokenGrant(const HttpsAnswer& answer, TokenGrant& grant);

// True with the codes when the answer is a successful device authorization.
bool ReadDeviceCode(const HttpsAnswer& answer, DeviceCode& code);

// text fit for one line of a terminal: control characters and what is not
// ASCII become blanks; a text longer than 300 characters is cut and ends in
// "...".
std::string OneLine(const std::string& text);

// Whether text may be used as a token or code: printable ASCII, no blanks,
// not empty, at most 16384 characters.
bool IsTokenText(const std::string& text);
