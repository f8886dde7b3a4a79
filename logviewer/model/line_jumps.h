#pragma once

#include <cstddef>
#include <optional>

#include "logviewer/model/event_type.h"

class LogFile;

// The next line of a type from a line on, in either direction, wrapping
// round the end (or the start) once. The line searched from is looked at
// last, so a day with one such line finds that line again.
struct TypeJump {
    std::size_t line = 0;
    bool wrapped = false;  // the search went past the end (or the start)
};
std::optional<TypeJump> NextLineOfType(const LogFile& file, std::size_t from, EventType type,
                                       bool down);
