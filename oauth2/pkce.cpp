/*
 * Builds the PKCE strings from random bytes (RAND_bytes) and SHA-256 digests, both passed through
 * Base64Url.
 */
#include "oauth2/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

std::string Base64Url(std::string_view bytes) {
    // Four output characters per started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; 32 bytes need 45.
    std::vector<unsigned char> encoded(4 * ((bytes.size() + 2) / 3) + 1);
    const int length =
        EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(length));
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    // Drops the padding: 32 bytes encode to 44 characters ending in one "=", leaving 43, the
    // length of every S256 challenge.
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

bool RandomUrlText(std::size_t count, std::string& text) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        return false;
    }
    text = Base64Url({reinterpret_cast<const char*>(bytes.data()), count});
    return true;
}

std::string CodeChallenge(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return Base64Url({reinterpret_cast<const char*>(digest), length});
}
