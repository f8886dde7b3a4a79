#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A time of day typed as "HH:MM" or "HH:MM:SS" (one-digit hours allowed),
// in seconds since midnight; nothing for anything else.
std::optional<std::int64_t> ParseTimeOfDay(std::string_view text);

// "HH:MM:SS" for a count of seconds since midnight.
std::string FormatTimeOfDay(std::int64_t seconds);

// The time stamp of a day-log line (the "%02d:%02d:%02d" after the type
// letter in both writer layouts), in seconds since midnight; nothing when
// the line has none there.
inline constexpr std::size_t kTimeColumn = 11;
inline constexpr std::size_t kTimeWidth = 8;
std::optional<std::int64_t> TimeOfLine(std::string_view line);

// The first of count lines whose time is at or after target, where the
// times of the lines that have one never go down. timeOf answers a line's
// time, or nothing for a line without one (a continuation, a note): those
// are skipped, never taken. A binary search, so a day of millions of lines
// is answered with a few dozen lines read (more only where many lines in a
// row have no time). The times may be of any scale, such as seconds since
// the epoch for lines of several days.
std::optional<std::size_t> FirstLineAtOrAfter(
    std::size_t count, const std::function<std::optional<std::int64_t>(std::size_t)>& timeOf,
    std::int64_t target);
