/*
 * Reads an authorization server's JSON answers into TokenGrant, DeviceCode and ServerError values.
 * Each reader passes the body through Parsed, which gives null for anything but a JSON object. It
 * then takes members with Text and Seconds, which fall back to empty text or a default instead of
 * failing, and decides success last with IsTokenText. Error texts go through OneLine before they
 * reach a message.
 */
#include "oauth2/server_answer.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr std::size_t kLongestToken = 16384;
constexpr std::size_t kLongestDescription = 300;
// A lifetime beyond ten years is no lifetime a server means.
constexpr std::int64_t kLongestLifetime = 10LL * 366 * 24 * 3600;

json Parsed(const HttpsAnswer& answer) {
    // With exceptions off, a body that is not JSON parses to a discarded value instead of
    // throwing; that, an array or a bare value all become null here, which is what the callers
    // test.
    json value = json::parse(answer.body, nullptr, false);
    return value.is_object() ? value : json();
}

std::string Text(const json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A whole number of seconds in [low, kLongestLifetime], given as a number or
// a string of digits (some servers quote it); fallback when absent or not so.
std::int64_t Seconds(const json& object, const char* name, std::int64_t low,
                     std::int64_t fallback) {
    auto found = object.find(name);
    if (found == object.end()) {
        return fallback;
    }
    std::int64_t value = -1;
    if (found->is_number_integer()) {
        value = found->get<std::int64_t>();
    } else if (found->is_string()) {
        const std::string digits = found->get<std::string>();
        // Twelve digits at most keep std::stoll from overflowing; a sign or a decimal point fails
        // the scan, so "-5" takes the fallback.
        if (!digits.empty() && digits.size() <= 12 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            value = std::stoll(digits);
        }
    }
    // E.g. "3600" gives 3600, while 400000000 passes the ten-year bound of 316224000 and gives
    // fallback.
    return value >= low && value <= kLongestLifetime ? value : fallback;
}

}  // namespace

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text.substr(0, kLongestDescription)) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte of a multi-byte UTF-8 character becomes a blank of its own: an é gives two.
        line += byte >= 0x20 && byte < 0x7f ? c : ' ';
    }
    // A 305-byte text gives its first 300 bytes and "...", 303 in all.
    return text.size() > kLongestDescription ? line + "..." : line;
}

bool IsTokenText(const std::string& text) {
    if (text.empty() || text.size() > kLongestToken) {
        return false;
    }
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            return false;
        }
    }
    return true;
}

ServerError ErrorIn(const HttpsAnswer& answer) {
    const json object = Parsed(answer);
    if (object.is_null()) {
        return {};
    }
    // Without an "error" member the code is empty, and Describe then ignores any description.
    return {OneLine(Text(object, "error")), OneLine(Text(object, "error_description"))};
}

std::string Describe(const std::string& url, const HttpsAnswer& answer) {
    const ServerError error = ErrorIn(answer);
    if (!error.code.empty()) {
        return url + ": the server refused: " + error.code +
               (error.description.empty() ? "" : " (" + error.description + ")");
    }
    return url + ": the server's answer (HTTP " + std::to_string(answer.status) +
           ") is not one this program understands";
}

bool ReadTokenGrant(const HttpsAnswer& answer, TokenGrant& grant) {
    const json object = Parsed(answer);
    if (answer.status != 200 || object.is_null()) {
        return false;
    }
    grant.accessToken = Text(object, "access_token");
    grant.refreshToken = Text(object, "refresh_token");
    // Without a lifetime the token is taken as expiring at once: it is used
    // for this run and refreshed for the next.
    grant.expiresIn = Seconds(object, "expires_in", 0, 0);
    // grant is filled before these checks, so on false it may hold rejected values; a refresh
    // token is optional, but when present it is held to the same test.
    return IsTokenText(grant.accessToken) &&
           (grant.refreshToken.empty() || IsTokenText(grant.refreshToken));
}

bool ReadDeviceCode(const HttpsAnswer& answer, DeviceCode& code) {
    const json object = Parsed(answer);
    if (answer.status != 200 || object.is_null()) {
        return false;
    }
    code.deviceCode = Text(object, "device_code");
    code.userCode = Text(object, "user_code");
    // Some servers say verification_url, the name of earlier drafts.
    code.verificationUri = Text(object, "verification_uri");
    if (code.verificationUri.empty()) {
        code.verificationUri = Text(object, "verification_url");
    }
    code.verificationUriComplete = Text(object, "verification_uri_complete");
    // An interval below one second or missing becomes 5; expires_in falls back to 0, which the
    // last check refuses.
    code.interval = Seconds(object, "interval", 1, 5);
    code.expiresIn = Seconds(object, "expires_in", 1, 0);
    return IsTokenText(code.deviceCode) && IsTokenText(code.userCode) &&
           IsTokenText(code.verificationUri) &&
           (code.verificationUriComplete.empty() || IsTokenText(code.verificationUriComplete)) &&
           code.expiresIn > 0;
}
