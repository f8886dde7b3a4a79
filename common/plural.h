#pragma once

#include <string>

// The ending of a counted noun in a log line: "1 message", "2 messages".
inline std::string Plural(int count) {
    return count == 1 ? "" : "s";
}
