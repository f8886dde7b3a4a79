/*
 * Case-blind byte comparisons: Lower maps only 'A' to 'Z', so other bytes, non-ASCII ones too,
 * must match exactly; the string tests all compare through SameIgnoringCase.
 */
#include "common/ignore_case.h"

#include <algorithm>

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SameIgnoringCase(char a, char b) {
    return Lower(a) == Lower(b);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameIgnoringCase);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// An empty needle is found in any non-empty text, but not in empty text.
bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), SameIgnoringCase) !=
           text.end();
}
