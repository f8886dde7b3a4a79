#pragma once

#include <cstddef>
#include <functional>
#include <string>

class LogFile;

// The Find commands over a whole file: plain text, case ignored, from the
// caret down or up, round the end and back to the caret's line. Memory stays
// bounded whatever the file: lines are read in runs of at most a few
// megabytes, and a line longer than a piece is searched in overlapping
// pieces, so a match that reaches across two pieces is still found.
class TextFinder {
  public:
    enum class Outcome { kFound, kNotFound, kCancelled };
    // Asked now and then with how far (0 to 1) the search has got; false
    // cancels it.
    using KeepGoing = std::function<bool(double)>;

    TextFinder(const LogFile& file, std::string text) : file_(file), text_(std::move(text)) {}

    // Down: the first match at or after the column in the caret's line, then
    // in the lines after it. Up: the last one that ends at least one column
    // before the caret, then in the lines above.
    Outcome Find(std::size_t line, std::size_t column, bool down, const KeepGoing& keepGoing = {});
    // Where the match found starts.
    std::size_t Line() const { return line_; }
    std::size_t Column() const { return column_; }

    // Lines longer than this are searched in pieces of this size.
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

  private:
    // In one long line, read piece by piece: npos when not there.
    std::size_t FindInLongLine(std::size_t line, std::size_t column, bool down) const;

    const LogFile& file_;
    std::string text_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};
