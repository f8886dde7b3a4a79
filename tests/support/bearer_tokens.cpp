/*
 * Builds HS256 JSON Web Tokens. The header and the claims are turned into JSON and then into
 * Base64url, and the two are joined with a dot. That text is signed with HMAC-SHA256 under the
 * caller's key, and the signature, also Base64url, is appended as the third part.
 */
#include "tests/support/bearer_tokens.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "common/base64.h"

namespace {

// Standard Base64 becomes the URL alphabet by mapping '+' to '-' and '/' to '_', then the trailing
// '=' padding is cut, so "ab==" ends as "ab".
std::string Base64Url(const std::string& bytes) {
    std::string text = Base64Encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

}  // namespace

std::string SignedJwt(const TokenClaims& claims, const std::string& key) {
    const std::string header = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // The JSON is assembled by hand, with subject, issuer and audience inserted as they stand, so
    // they must hold no quote or backslash; "iat" and "nbf" both take issued.
    const std::string body = Base64Url(
        R"({"iss":")" + claims.issuer + R"(","aud":")" + claims.audience + R"(","sub":")" +
        claims.subject + R"(","iat":)" + std::to_string(claims.issued) + R"(,"nbf":)" +
        std::to_string(claims.issued) + R"(,"exp":)" + std::to_string(claims.expires) + "}");
    const std::string signedPart = header + "." + body;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC writes into a buffer of EVP_MAX_MD_SIZE bytes and sets length to the digest size, 32
    // for SHA-256, so only those bytes are encoded.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), digest,
         &length);
    return signedPart + "." + Base64Url(std::string(reinterpret_cast<char*>(digest), length));
}
