/*
 * Matches a subject against a wildcard pattern by walking both from the start. Literals and sets
 * advance one character each, and a star tries the rest of the pattern from each later subject
 * position in turn, recursing through MatchRest. When the pattern holds two stars or more, a table
 * of failed (subject, pattern) positions, shared by the whole recursion, stops the same tail from
 * being tried twice.
 */
#include "collector/relay/match_pattern.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/ignore_case.h"

namespace {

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
        // A range needs a character after the "-" that is not "]". In "[a-]" the "-" becomes a
        // member of its own, so the set holds "a" and "-".
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            high = pattern[p + 2];
            p += 2;
        }
        ++p;
        unsigned char u = static_cast<unsigned char>(c);
        // Bounds compare as unsigned bytes, so 8-bit characters order from 128 to 255, and no case
        // folding applies inside a set.
        if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) {
            found = true;
        }
    }
    if (p < pattern.size()) {
        ++p;  // the closing "]"
    }
    return found != negated;
}

// The (subject, pattern) positions from which the rest was already found not
// to match. With two stars or more the search would otherwise try the same
// positions again and again: exponential time on a long subject.
class FailedStates {
  public:
    // The table has one row per subject position and one column per pattern position, each
    // counting the end. A 10-character subject and "*a*b" give 11 by 5 entries. With one star or
    // none the table stays empty, and nothing is remembered or looked up.
    FailedStates(std::string_view subject, std::string_view pattern)
        : columns_(pattern.size() + 1),
          failed_(std::count(pattern.begin(), pattern.end(), '*') > 1
                      ? (subject.size() + 1) * columns_
                      : 0) {}

    bool Known(std::size_t s, std::size_t p) const {
        return !failed_.empty() && failed_[s * columns_ + p];
    }
    void Remember(std::size_t s, std::size_t p) {
        if (!failed_.empty()) {
            failed_[s * columns_ + p] = true;
        }
    }

  private:
    std::size_t columns_;
    std::vector<bool> failed_;
};

bool MatchFrom(std::string_view subject, std::size_t s, std::string_view pattern, std::size_t p,
               std::size_t* lastStar, FailedStates& failed);

// The rest of the pattern after a "*" tried at s, remembering a failure.
bool MatchRest(std::string_view subject, std::size_t s, std::string_view pattern, std::size_t p,
               std::size_t* lastStar, FailedStates& failed) {
    if (failed.Known(s, p)) {
        return false;
    }
    if (MatchFrom(subject, s, pattern, p, lastStar, failed)) {
        return true;
    }
    failed.Remember(s, p);
    return false;
}

bool MatchFrom(std::string_view subject, std::size_t s, std::string_view pattern, std::size_t p,
               std::size_t* lastStar, FailedStates& failed) {
    while (p < pattern.size()) {
        char element = pattern[p];
        if (element == '*') {
            // This is written each time a star is reached, also on paths that later fail, so the
            // value left is from the last star the search visited.
            if (lastStar != nullptr) {
                *lastStar = s;
            }
            if (p + 1 == pattern.size()) {
                return true;
            }
            if (MatchRest(subject, s, pattern, p + 1, lastStar, failed)) {
                return true;
            }
            // Each further start for the rest is tried from s + 1 onward, and each one goes
            // through the failure table.
            for (std::size_t next = s + 1; next < subject.size(); ++next) {
                if (MatchRest(subject, next, pattern, p + 1, lastStar, failed)) {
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
        if (element == '\\' && p + 1 < pattern.size()) {
            element = pattern[++p];
        }
        if (!SameIgnoringCase(subject[s], element)) {
            return false;
        }
        ++s;
        ++p;
    }
    return s == subject.size();
}

}  // namespace

bool MatchPattern(std::string_view subject, std::string_view pattern, std::size_t* lastStar) {
    FailedStates failed(subject, pattern);
    return MatchFrom(subject, 0, pattern, 0, lastStar, failed);
}
