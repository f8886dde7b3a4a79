#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The secrets of an authorization-code sign-in with PKCE (RFC 7636): the
// code verifier and the state, random text from the system's random source,
// and the verifier's S256 challenge.

// Base64 with the URL's alphabet ("-" and "_"), no "=" padding.
std::string Base64Url(std::string_view bytes);

// True with count random bytes as Base64Url text; false when the random
// source fails.
bool RandomUrlText(std::size_t count, std::string& text);

// BASE64URL(SHA-256(verifier)), the challenge of method S256.
std::string CodeChallenge(const std::string& verifier);
