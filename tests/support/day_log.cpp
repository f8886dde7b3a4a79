/*
 * Reads and writes lines in the day log layout: a name padded to nine characters, a type letter,
 * then a 21-character stamp of time and hexadecimal thread, then text. ParseDayLogLine finds the
 * stamp and splits the line around it. SplitCrLfLines cuts a file's text into lines, and
 * DayLogLineAfterTen produces lines in the same layout for tests. DayLogsIn joins every file of a
 * directory through ReadFile.
 */
#include "tests/support/day_log.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tests/support/temp_home.h"

namespace {

// Hex digits are accepted in lower case only. No bounds check is made here, so callers must check
// the range first; StampAt does so by testing the size before any DigitsAt call, relying on &&
// short-circuiting.
bool DigitsAt(const std::string& line, std::size_t at, std::size_t count, bool hex) {
    for (std::size_t i = at; i < at + count; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        bool ok = hex ? (std::isdigit(c) || (c >= 'a' && c <= 'f')) : std::isdigit(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Whether " HH:MM:SS 0x01234567 " starts at position at.
bool StampAt(const std::string& line, std::size_t at) {
    // The 21 characters are a space, HH:MM:SS (8), " 0x" (3), eight hex digits and a closing
    // space.
    return at + 21 <= line.size() && line[at] == ' ' && DigitsAt(line, at + 1, 2, false) &&
           line[at + 3] == ':' && DigitsAt(line, at + 4, 2, false) && line[at + 6] == ':' &&
           DigitsAt(line, at + 7, 2, false) && line.compare(at + 9, 3, " 0x") == 0 &&
           DigitsAt(line, at + 12, 8, true) && line[at + 20] == ' ';
}

}  // namespace

std::optional<DayLogLine> ParseDayLogLine(const std::string& line) {
    // The scan starts at 10 because the padded name takes positions 0 to 8 and the letter takes 9.
    // The first stamp found wins, so "gannet   I 10:00:05 0x000001a4 hi" gives program "gannet",
    // letter 'I' and text "hi".
    for (std::size_t at = 10; at + 21 <= line.size(); ++at) {
        if (!StampAt(line, at)) {
            continue;
        }
        DayLogLine parsed;
        std::string name = line.substr(0, at - 1);
        // %-9s pads only names shorter than nine characters, so a longer name that ends in a space
        // cannot come from the layout.
        if (name.size() > 9 && name.back() == ' ') {
            return std::nullopt;  // a long name is never padded
        }
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        parsed.program = name;
        parsed.letter = line[at - 1];
        parsed.time = line.substr(at + 1, 8);
        parsed.thread = line.substr(at + 10, 10);
        parsed.text = line.substr(at + 21);
        return parsed;
    }
    return std::nullopt;
}

// Returned lines carry no CR LF, and empty text gives no lines: "a\r\nb" gives "a" and "b<no CR
// LF>".
std::vector<std::string> SplitCrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string DayLogLineAfterTen(const std::string& program, char letter, int second,
                               const std::string& text) {
    char stamp[64];
    // For example, ("gannet", 'I', 65, "x") gives "gannet   I 10:01:05 0x000001a4 x\r\n"; the
    // minutes keep two digits only while second is under 3600.
    std::snprintf(stamp, sizeof stamp, "%-9s%c 10:%02d:%02d 0x000001a4 ", program.c_str(), letter,
                  second / 60, second % 60);
    return stamp + text + "\r\n";
}

std::string DayLogsIn(const std::string& directory) {
    std::string text;
    // Files are joined in directory_iterator order, which the standard leaves unspecified.
    if (std::filesystem::exists(directory)) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            text += ReadFile(entry.path().string());
        }
    }
    return text;
}
