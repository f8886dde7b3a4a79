/*
 * Pulls one mail address out of a header field value and checks its rough shape. The parse logs
 * what it found at debug level, and the check logs a rejection. Parsing first cuts the value at
 * its unfolded end, then skips leading blanks, then jumps past the first "<" found anywhere in
 * what is left.
 */
#include "collector/relay/address_parsing.h"

#include "collector/relay/match_pattern.h"
#include "common/event_log.h"

namespace {

// The value ends at the first CR that does not start a folded continuation
// (CR LF followed by a blank or a TAB).
std::string_view UnfoldedValue(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\r') {
            continue;
        }
        bool folded = i + 2 < value.size() && value[i + 1] == '\n' &&
                      (value[i + 2] == ' ' || value[i + 2] == '\t');
        if (!folded) {
            return value.substr(0, i);
        }
    }
    return value;
}

bool EndsAddress(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Bytes below 32 include TAB, CR and LF, so a kept fold also ends the address.
    return byte < 32 || byte >= 128 || c == ' ' || c == ',' || c == '>' || c == ';';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string ParseAddress(std::string_view value, EventLog& log) {
    std::string_view text = UnfoldedValue(value);
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
    }
    std::size_t angle = text.find('<', start);
    if (angle != std::string_view::npos) {
        start = angle + 1;
    }
    std::size_t end = start;
    while (end < text.size() && end - start < kMaxAddressLength && !EndsAddress(text[end])) {
        ++end;
    }
    std::string address(text.substr(start, end - start));
    std::string shown(text);
    LogFormat(log, kLogDebug, "Parsing address, got %s from %s", address.c_str(), shown.c_str());
    return address;
}

bool IsValidAddress(const std::string& address, const char* label, EventLog& log) {
    if (address.empty()) {
        return false;
    }
    if (MatchPattern(address, "*@*.*")) {
        return true;
    }
    LogFormat(log, kLogInformation, "%s not valid %saddress", address.c_str(), label);
    return false;
}
