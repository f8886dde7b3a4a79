#pragma once

#include <string>
#include <string_view>

// Base64 with the RFC 2045 alphabet, "=" filling the last group, no line breaks.
std::string Base64Encode(std::string_view bytes);

// Decodes up to the first character outside the alphabet ("=" included) and
// returns the bytes decoded by then.
std::string Base64Decode(std::string_view text);
