#pragma once

#include <optional>
#include <string>
#include <vector>

// One line of a day file taken apart: program name (padding removed), type
// letter, time of day, thread identifier and text.
struct DayLogLine {
    std::string program;
    char letter = 0;
    std::string time;
    std::string thread;
    std::string text;
};

// A well-formed line of program, stamped `second` seconds after 10:00:00,
// with CR LF.
std::string DayLogLineAfterTen(const std::string& program, char letter, int second,
                               const std::string& text);

// Nothing when the line breaks the layout "%-9s%c %02d:%02d:%02d 0x%08x %s".
std::optional<DayLogLine> ParseDayLogLine(const std::string& line);

// The CR LF terminated lines of a day file; a last line without CR LF is
// returned with "<no CR LF>" appended, so that it cannot pass for whole.
std::vector<std::string> SplitCrLfLines(const std::string& text);

// The text of every day file in directory, one after the other; empty when
// there is no such directory.
std::string DayLogsIn(const std::string& directory);
