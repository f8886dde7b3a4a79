/*
 * Matches a subject against a glob pattern without regard to case: "*" takes any run of
 * characters, "?" takes one, "[...]" takes one from a set with ranges and "^" negation, and a
 * backslash makes the next character literal. MatchFrom walks the pattern and recurses at each
 * star; MatchSet consumes one bracket set. When lastStar is given, it gets the subject position
 * where a star was last reached.
 */
#include "collector/match_pattern.h"

#include <cctype>

namespace {

// Used for plain characters only; sets compare raw bytes, so "[a-z]" does not match "Q".
bool SameIgnoringCase(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

// Matches one character against the set that starts after "[" at p; leaves p
// after the closing "]" (or at the pattern's end).
bool MatchSet(char c, std::string_view pattern, std::size_t& p) {
    bool negated = p < pattern.size() && pattern[p] == '^';
    if (negated) {
        ++p;
    }
    bool found = false;
    while (p < pattern.size() && pattern[p] != ']') {
        char low = pattern[p];
        char high = low;
        // A "-" is a range only when a character other than "]" follows it, so in "[a-]" the "-"
        // is literal; "a-z" sets low to 'a' and high to 'z'.
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            high = pattern[p + 2];
            p += 2;
        }
        ++p;
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) {
            found = true;
        }
    }
    // An unclosed set runs to the pattern's end and leaves p there.
    if (p < pattern.size()) {
        ++p;  // the closing "]"
    }
    return found != negated;
}

bool MatchFrom(std::string_view subject, std::size_t s, std::string_view pattern, std::size_t p,
               std::size_t* lastStar) {
    while (p < pattern.size()) {
        char element = pattern[p];
        if (element == '*') {
            if (lastStar != nullptr) {
                *lastStar = s;
            }
            if (p + 1 == pattern.size()) {
                return true;
            }
            // The star first takes nothing, then each longer run. Example: "a*c" against "abc"
            // fails with the star at "bc", then matches at "c".
            if (MatchFrom(subject, s, pattern, p + 1, lastStar)) {
                return true;
            }
            for (std::size_t next = s + 1; next < subject.size(); ++next) {
                if (MatchFrom(subject, next, pattern, p + 1, lastStar)) {
                    return true;
                }
            }
            return false;
        }
        if (element == '?') {
            if (s == subject.size()) {
                return true;
            }
            ++s;
            ++p;
            continue;
        }
        if (s == subject.size()) {
            return false;
        }
        if (element == '[') {
            ++p;
            if (!MatchSet(subject[s], pattern, p)) {
                return false;
            }
            ++s;
            continue;
        }
        // A trailing backslash stays as itself and must match a literal backslash.
        if (element == '\\' && p + 1 < pattern.size()) {
            element = pattern[++p];
        }
        if (!SameIgnoringCase(subject[s], element)) {
            return false;
        }
        ++s;
        ++p;
    }
    // Pattern used up: the match holds only if the subject is used up too.
    return s == subject.size();
}

}  // namespace

bool MatchPattern(std::string_view subject, std::string_view pattern, std::size_t* lastStar) {
    return MatchFrom(subject, 0, pattern, 0, lastStar);
}
