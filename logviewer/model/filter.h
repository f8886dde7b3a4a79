#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logviewer/model/event_type.h"

// The type check boxes of the filter.
struct FilterFlags {
    bool all = true;
    bool info = true;
    bool warning = true;
    bool error = true;
    bool io = true;
    bool system = true;

    bool operator==(const FilterFlags&) const = default;
    // Whether a line of this type passes; lines of no type always do.
    bool Passes(EventType type) const;
    // Whether the type test removes anything at all.
    bool Restricts() const;
};

// The text filter as typed: empty for none; a leading '!' keeps the lines
// that do not match; '*' is added before and after unless the text has it,
// so a plain word matches anywhere. '*' is any run, '?' any one character
// but CR and LF, "[a-z]" and "[^...]" sets (exact case), '\' makes the next
// character literal; every other character matches either case. The line
// is matched whole, with its line end.
class FilterPattern {
  public:
    explicit FilterPattern(std::string_view text = "");

    bool Empty() const { return empty_; }
    bool Matches(std::string_view line) const;
    // The word of a text without wildcards, sets, escapes or '!': exactly
    // the lines containing it (case ignored) match.
    const std::optional<std::string>& PlainWord() const { return plainWord_; }
    // The longest run of plain characters (lower case) that every matching
    // line contains; empty when there is none (or the pattern is inverted).
    std::string RequiredText() const;

  private:
    struct Element {
        enum Kind { kStar, kAny, kSet, kLiteral } kind;
        char literal = 0;  // lower case
        std::bitset<256> set;
    };

    bool MatchesElement(const Element& element, char c) const;

    bool empty_ = true;
    bool inverted_ = false;
    std::vector<Element> elements_;
    std::optional<std::string> plainWord_;
};

// Whether a filter is in force at all: a text, or a type box switched off.
bool FilterActive(const FilterFlags& flags, std::string_view text);

// Case-insensitive search for a lower-case word, skipping ahead like
// Boyer-Moore-Horspool: the fast path of a plain-word filter.
class WordSearch {
  public:
    explicit WordSearch(std::string_view lowerWord);
    // The first occurrence in text, or npos.
    std::size_t Find(std::string_view text) const;

  private:
    std::string word_;
    std::size_t skip_[256];
};

// One filter pass: the complete lines of a file from a position on, those
// that pass written to another file. Lines are never split, however long.
class FilterPass {
  public:
    FilterPass(const FilterFlags& flags, std::string_view text);

    // Reads source from *position to its end and appends the passing lines
    // to target; *position ends at the start of the first incomplete line.
    // progress, when given, hears *position after every block read. False
    // when a read or write failed.
    bool Run(int source, std::uint64_t* position, int target,
             const std::function<void(std::uint64_t)>& progress = {});

  private:
    bool Passes(std::string_view line) const;
    // The complete lines of text (it ends in a line feed) that pass.
    void Select(std::string_view text, std::string& out) const;
    void SelectAroundWord(std::string_view text, std::string& out) const;

    FilterFlags flags_;
    FilterPattern pattern_;
    // Lines without this text cannot pass: the search for it skips them at
    // the speed of the search.
    std::optional<WordSearch> word_;
    // Whether a line with the text must still be tested (it is a plain
    // word and no type is off: it passes as it is).
    bool verify_ = true;
};
