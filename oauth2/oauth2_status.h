#pragma once

#include <string>

// The exit statuses of gannet-oauth2, each one kind of failure, so that a
// script (or the collector's log line) can tell them apart.
enum Oauth2Status : int {
    kOauth2Done = 0,
    kOauth2NotSignedIn = 1,    // the sign-in was declined, or its code expired
    kOauth2Usage = 2,          // an unknown command or option, a missing value, an http:// URL
    kOauth2BadFile = 3,        // FILE cannot be read, understood or written
    kOauth2OpenFile = 4,       // FILE may be read or written by group or others
    kOauth2Unreachable = 5,    // no answer: network, TLS, time-out
    kOauth2ServerRefused = 6,  // an OAuth error answer, or an answer not understood
    kOauth2SignInAgain = 7,    // the refresh token is refused (invalid_grant) or missing
};

// What went wrong, in one line for standard error; status kOauth2Done when
// nothing did.
struct Problem {
    Oauth2Status status = kOauth2Done;
    std::string message;

    explicit operator bool() const { return status != kOauth2Done; }
};
