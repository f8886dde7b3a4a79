#pragma once

#include <string_view>

// Comparisons that ignore the case of ASCII letters, as mail protocols and
// registry names do. Other bytes compare as they are.
bool SameIgnoringCase(char a, char b);
bool EqualIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool ContainsIgnoringCase(std::string_view text, std::string_view needle);
