#pragma once

#include <ctime>
#include <string>

// OAuth 2.0 access tokens as the private Dovecot checks them: JWTs signed
// with HMAC-SHA256 (HS256), made here with a key of the test's own.

// What tests/servers/pop3_server.py sets Dovecot to expect.
inline constexpr const char* kTestIssuer = "https://issuer.example.test";
inline constexpr const char* kTestAudience = "gannet-test";

struct TokenClaims {
    std::string subject;  // the user the token is for ("sub")
    std::string issuer = kTestIssuer;
    std::string audience = kTestAudience;
    std::time_t issued = std::time(nullptr) - 60;  // "iat" and "nbf"
    std::time_t expires = std::time(nullptr) + 600;
};

// "header.claims.signature", each part Base64url without padding.
std::string SignedJwt(const TokenClaims& claims, const std::string& key);
