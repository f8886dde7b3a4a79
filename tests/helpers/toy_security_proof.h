#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the toy "MSN" package answers to a challenge: a hash of the challenge
// and the password, so that a server can tell that the client knows both.
inline std::string ToySecurityProof(const std::string& challenge, const std::string& password) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : challenge + ":" + password) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
