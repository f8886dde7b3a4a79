#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "logviewer/model/regular_expression.h"

class LogFile;

// The Find commands over a whole file: plain text, case ignored, or a
// regular expression, from the caret down or up, round the end and back to
// the caret's line. Memory stays
// bounded whatever the file: lines are read in runs of at most a few
// megabytes, and a line longer than a piece is searched in overlapping
// pieces, so a match that reaches across two pieces is still found.
class TextFinder {
  public:
    // kTooCostly: the expression reached its match limit on a line.
    enum class Outcome { kFound, kNotFound, kCancelled, kTooCostly };
    // Asked now and then with how far (0 to 1) the search has got; false
    // cancels it.
    using KeepGoing = std::function<bool(double)>;

    // An expression that is not valid finds nothing.
    TextFinder(const LogFile& file, std::string text, TextSyntax syntax = {});

    // Down: the first match at or after the column in the caret's line, then
    // in the lines after it. Up: the last one that ends at least one column
    // before the caret, then in the lines above.
    Outcome Find(std::size_t line, std::size_t column, bool down, const KeepGoing& keepGoing = {});
    // Where the match found starts.
    std::size_t Line() const { return line_; }
    std::size_t Column() const { return column_; }
    // Its length in bytes.
    std::size_t Length() const { return length_; }

    // Lines longer than this are searched in pieces of this size.
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

  private:
    // In one long line, read piece by piece: npos when not there.
    std::size_t FindInLongLine(std::size_t line, std::size_t column, bool down) const;
    // The same with the expression; sets length_ or tooCostly_.
    std::size_t FindExpressionInLongLine(std::size_t line, std::size_t column, bool down);
    // In the bytes [from, to) of a long line of length bytes starting at
    // lineStart: the first match (down) or the last (up).
    std::size_t FindInPiece(std::uint64_t lineStart, std::size_t length, std::size_t from,
                            std::size_t to, bool down);
    // In a line read whole.
    std::size_t FindInLine(std::string_view content, std::size_t column, bool down, bool whole);

    const LogFile& file_;
    std::string text_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    std::size_t length_ = 0;
    std::unique_ptr<RegularExpression> expression_;
    bool tooCostly_ = false;
};
