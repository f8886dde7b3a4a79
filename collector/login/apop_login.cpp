#include "collector/login/apop_login.h"

#include <algorithm>

#include "common/md5.h"

namespace {

// The time stamp keeps at most 255 characters, its brackets included.
constexpr std::size_t kLongestTimestamp = 255;

// From the greeting's first "<" to the first ">" after it; empty if none.
std::string_view TimestampOf(std::string_view greeting) {
    const std::size_t open = greeting.find('<');
    const std::size_t close = open == std::string_view::npos ? open : greeting.find('>', open);
    if (close == std::string_view::npos) {
        return {};
    }
    return greeting.substr(open, std::min(close - open + 1, kLongestTimestamp));
}

}  // namespace

LoginStep ApopLogin::Respond(std::string_view challenge) {
    if (sent_) {
        return LoginStep::GiveUp();
    }
    const std::string_view timestamp = TimestampOf(challenge);
    if (timestamp.empty()) {
        return LoginStep::GiveUp("APOP unavailable, no timestamp");
    }
    sent_ = true;
    return LoginStep::Answer("APOP " + context_.user + " " +
                             Md5Hex(std::string(timestamp) + context_.password));
}
