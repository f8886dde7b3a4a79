#pragma once

#include <cstddef>
#include <string_view>

// The wildcard matcher of the address filter and the routing rules: "*" any
// run, "?" any one character, "[a-z]" and "[^...]" sets (exact case), "\"
// escapes; any other character matches without regard to case. Anchored at
// both ends. lastStar, when given, receives the subject position at which
// the pattern's last "*" was reached.
bool MatchPattern(std::string_view subject, std::string_view pattern,
                  std::size_t* lastStar = nullptr);
