#pragma once

#include <string>
#include <string_view>

class EventLog;

// Addresses are cut to this many characters.
inline constexpr std::size_t kMaxAddressLength = 80;

// The address in a header field value: after the first "<" if there is one,
// up to a blank, ",", ">", ";" or a control or 8-bit byte. Folded
// continuation lines belong to the value.
std::string ParseAddress(std::string_view value, EventLog& log);

// An address with an "@" and a "." after it. label ("'From' ", "'Reply-To' "
// or empty) goes into the log line of a rejected address.
bool IsValidAddress(const std::string& address, const char* label, EventLog& log);
