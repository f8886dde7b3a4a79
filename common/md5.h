#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 message digest (RFC 1321), for the APOP log-in and the viewer's remote log-in.
std::array<std::uint8_t, 16> Md5Digest(std::string_view data);

// The digest as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);
