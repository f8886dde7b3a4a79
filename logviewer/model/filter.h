#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logviewer/model/event_type.h"
#include "logviewer/model/line_index.h"
#include "logviewer/model/regular_expression.h"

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

    // The same test over a line too long to hold, fed in order in pieces
    // (its line end in the last): memory bounded by the pattern, and a match
    // that reaches across two pieces is still found.
    class Stream {
      public:
        explicit Stream(const FilterPattern& pattern) : pattern_(pattern) {}
        void Feed(std::string_view piece);
        // Once the whole line was fed.
        bool Matches() const;

      private:
        const FilterPattern& pattern_;
        std::size_t segment_ = 0;      // the next segment to find
        std::uint64_t fed_ = 0;        // bytes of the line fed so far
        std::uint64_t matchedTo_ = 0;  // where the last segment found ends
        // The last bytes fed, from matchedTo_ on, that the segment sought may
        // still start in.
        std::string carry_;
        std::string tail_;  // the line's last bytes, for a segment that ends it
    };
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

    // A run of one-character elements between two stars. Its longest run
    // of literals, when it has one, is searched for at the speed of
    // WordSearch and the rest tested around each hit.
    struct Segment {
        std::vector<Element> elements;
        std::size_t runAt = 0;
        std::size_t runLength = 0;
        std::optional<WordSearch> run;

        std::size_t size() const { return elements.size(); }
        const Element& operator[](std::size_t i) const { return elements[i]; }
    };
    void AddSegment(Segment& segment);

    bool MatchesElement(const Element& element, char c) const;
    bool SegmentAt(const Segment& segment, std::string_view text, std::size_t at) const;
    // Where the segment first matches at or after from; npos when nowhere.
    std::size_t FindSegment(const Segment& segment, std::string_view text, std::size_t from) const;
    // The segments searched for from left to right (all but one that must
    // end the line).
    std::size_t FreeSegments() const { return segments_.size() - (anchoredEnd_ ? 1 : 0); }

    bool empty_ = true;
    bool inverted_ = false;
    // The runs of one-character elements between the stars. The pattern
    // always begins with a star; it ends with one unless its last character
    // is an escaped '*', and then the last segment must end the line.
    std::vector<Segment> segments_;
    bool anchoredEnd_ = false;
    std::optional<std::string> plainWord_;
};

// Whether a filter is in force at all: a text, or a type box switched off.
bool FilterActive(const FilterFlags& flags, std::string_view text);

// The filter over a file, in passes: each pass takes the complete lines from
// where the last one stopped and writes those that pass to another file. A
// line ends with LF, CR LF or CR alone. Lines are never split, however long:
// one longer than the read block is tested in pieces as it is read and, when
// it passes, copied in pieces, so memory stays bounded by the block. An
// unfinished long line is not read again by the next pass: its test goes on
// from where the last pass stopped.
//
// With a regular expression the text is an expression, matched against each
// line without its line end; a line longer than the read block is matched
// piece by piece, each piece with the last kExpressionOverlap bytes of the
// one before it. A line on which the expression reaches its match limit
// stops the filter there for good: TooCostly() then says so.
class FilterPass {
  public:
    FilterPass(const FilterFlags& flags, std::string_view text, TextSyntax syntax = {});
    FilterPass(const FilterPass&) = delete;
    FilterPass& operator=(const FilterPass&) = delete;

    // Reads source from *position to its end and appends the passing lines
    // to target; *position ends at the start of the first incomplete line.
    // progress, when given, hears how far the reading got after every block
    // read; answering false stops the filter there for good, at a line's
    // start (Stopped() then says so). False when a read or write failed.
    bool Run(int source, std::uint64_t* position, int target,
             const std::function<bool(std::uint64_t)>& progress = {});
    // Where each line passed starts in the source (plus base), appended as
    // it passes (the lines of the target in order): what a line shown
    // through the filter is in the day file.
    void RecordSources(LineIndex* sources, std::uint64_t base = 0) {
        sources_ = sources;
        sourceBase_ = base;
    }

    // The expression reached its match limit on a line: the filter stopped
    // at that line's start.
    bool TooCostly() const { return tooCostly_; }
    // Its progress asked it to stop: the filter went no further.
    bool Stopped() const { return stopped_; }

    static constexpr std::size_t kExpressionOverlap = 4096;

  private:
    bool Passes(std::string_view line) const;
    bool TextPasses(std::string_view line) const;
    // A piece of a long line through the expression; last when it holds the
    // line's end.
    void FeedExpression(std::string_view piece, bool last);
    // A line longer than the read block, from *position on, read and tested
    // in pieces until its end (or the end of the file); false on a failed
    // read or write.
    bool RunLongLine(int source, std::uint64_t* position, int target, std::string& out,
                     const std::function<bool(std::uint64_t)>& progress);
    // The complete lines of text (it ends in a line feed) that pass; how
    // many bytes were gone through (less than all when the expression
    // proved too costly on a line).
    std::size_t Select(std::string_view text, std::string& out) const;
    void SelectAroundWord(std::string_view text, std::string& out) const;
    // A line starting at text[start] of the block read passed.
    void Passed(std::size_t start) const;

    FilterFlags flags_;
    FilterPattern pattern_;
    std::optional<RegularExpression> expression_;
    mutable bool tooCostly_ = false;
    bool stopped_ = false;
    // Lines without this text cannot pass: the search for it skips them at
    // the speed of the search.
    std::optional<WordSearch> word_;
    // Whether a line with the text must still be tested (it is a plain
    // word and no type is off: it passes as it is).
    bool verify_ = true;

    std::vector<char> buffer_;
    std::uint64_t blockStart_ = 0;  // where the block selected from starts in the source
    LineIndex* sources_ = nullptr;
    std::uint64_t sourceBase_ = 0;
    std::uint64_t seenSize_ = 0;  // the source's size when the last pass began
    // The last line written ended with a CR at the end of what was read: an
    // LF read next belongs to it (and goes with it into the copy when it
    // passed).
    bool pendingCr_ = false;
    bool lastPassed_ = false;
    // A long line being read: how far, whether its type passes, its test.
    bool longLine_ = false;
    std::uint64_t longRead_ = 0;
    bool longTypePasses_ = false;
    std::optional<FilterPattern::Stream> longMatch_;
    // The same for an expression: whether a piece matched, and the end of
    // the pieces before.
    bool longExpressionMatched_ = false;
    bool longFirstPiece_ = true;
    std::string longCarry_;
};
