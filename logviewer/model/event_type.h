#pragma once

#include <cstdint>
#include <string_view>

// The event type of a day-log line: the letter at column 9, where both
// writer layouts put it ("%-9s%c ..." and "%-8s %c ..."). A line with any
// other letter there, or too short to have one, belongs to no type.
enum class EventType { kNone, kInfo, kWarning, kError, kIo, kSystem };

inline constexpr std::size_t kTypeColumn = 9;

inline EventType TypeOfLetter(char letter) {
    switch (letter) {
        case 'I':
            return EventType::kInfo;
        case 'W':
            return EventType::kWarning;
        case 'E':
            return EventType::kError;
        case '*':
            return EventType::kIo;
        case '!':
            return EventType::kSystem;
        default:
            return EventType::kNone;
    }
}

inline EventType TypeOfLine(std::string_view line) {
    return line.size() <= kTypeColumn ? EventType::kNone : TypeOfLetter(line[kTypeColumn]);
}

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The colour each type is drawn in; lines of no type are black.
inline Rgb ColourOf(EventType type) {
    switch (type) {
        case EventType::kInfo:
            return {32, 176, 0};
        case EventType::kWarning:
            return {128, 128, 0};
        case EventType::kError:
            return {192, 0, 0};
        case EventType::kIo:
            return {0, 0, 192};
        case EventType::kSystem:
            return {255, 0, 0};
        case EventType::kNone:
            break;
    }
    return {0, 0, 0};
}
