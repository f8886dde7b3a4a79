#include "logviewer/model/time_jump.h"

#include <cstdio>
#include <string>

namespace {

// A number of one or two digits at text[at...]; how many digits it had.
std::size_t Digits(std::string_view text, std::size_t at, int& value) {
    std::size_t length = 0;
    value = 0;
    while (at + length < text.size() && length < 2 && text[at + length] >= '0' &&
           text[at + length] <= '9') {
        value = value * 10 + (text[at + length] - '0');
        ++length;
    }
    return length;
}

}  // namespace

std::optional<std::int64_t> ParseTimeOfDay(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    std::size_t at = Digits(text, 0, hours);
    if (at == 0 || at >= text.size() || text[at] != ':' || Digits(text, at + 1, minutes) != 2) {
        return std::nullopt;
    }
    at += 3;
    if (at < text.size()) {
        if (text[at] != ':' || Digits(text, at + 1, seconds) != 2 || at + 3 != text.size()) {
            return std::nullopt;
        }
    }
    if (hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    return std::int64_t{hours} * 3600 + minutes * 60 + seconds;
}

std::string FormatTimeOfDay(std::int64_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 100),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::optional<std::int64_t> TimeOfLine(std::string_view line) {
    if (line.size() < kTimeColumn + kTimeWidth || line[kTimeColumn - 1] != ' ') {
        return std::nullopt;
    }
    const std::string_view stamp = line.substr(kTimeColumn, kTimeWidth);
    if (stamp[2] != ':' || stamp[5] != ':') {
        return std::nullopt;
    }
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (Digits(stamp, static_cast<std::size_t>(i) * 3, parts[i]) != 2) {
            return std::nullopt;
        }
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    return std::int64_t{parts[0]} * 3600 + parts[1] * 60 + parts[2];
}

std::optional<std::size_t> FirstLineAtOrAfter(
    std::size_t count, const std::function<std::optional<std::int64_t>(std::size_t)>& timeOf,
    std::int64_t target) {
    // Invariant: no line before low is the answer; the answer, if any, is
    // found (below high, or it is best).
    std::size_t low = 0;
    std::size_t high = count;
    std::optional<std::size_t> best;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // The first line with a time from the middle on: the lines between
        // have none and cannot be the answer.
        std::size_t probe = middle;
        std::optional<std::int64_t> time;
        while (probe < high && !(time = timeOf(probe))) {
            ++probe;
        }
        if (!time) {
            high = middle;  // nothing with a time in the upper half
        } else if (*time >= target) {
            best = probe;
            high = middle;
        } else {
            low = probe + 1;
        }
    }
    return best;
}
