/*
 * Finds the next or previous match of a plain text or an expression across a whole log file, going
 * round its end and back to the caret's line. Find walks the lines one at a time from the caret's
 * line and asks keepGoing now and then. A line of at most kPiece bytes is read whole through
 * LineCursor and searched by FindInLine. A longer line is read in overlapping pieces by
 * FindInLongLine or FindExpressionInLongLine. The helpers leave the match length in length_ and a
 * reached match limit in tooCostly_, which Find reads after each line to pick the outcome and set
 * line_ and column_.
 */
#include "logviewer/model/text_finder.h"

#include <algorithm>
#include <string_view>

#include "logviewer/model/filter.h"
#include "logviewer/model/line_cursor.h"
#include "logviewer/model/log_file.h"
#include "logviewer/model/text_search.h"

namespace {

// keepGoing is asked only on every 4096th line, so that on files of millions of short lines the
// callback costs little.
constexpr std::size_t kLinesBetweenQuestions = 4096;

// The last occurrence in text, or npos.
std::size_t FindLast(const WordSearch& search, std::string_view text) {
    std::size_t last = std::string_view::npos;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t hit = search.Find(text.substr(from));
        if (hit == std::string_view::npos) {
            break;
        }
        last = from + hit;
        // The next search starts one byte after the hit, so overlapping occurrences count: "aa" in
        // "aaa" is found at 0 and then at 1, and 1 is returned.
        from = last + 1;
    }
    return last;
}

}  // namespace

// The expression is built only when syntax asks for one; with expression_ null, every search below
// takes the plain-text path.
TextFinder::TextFinder(const LogFile& file, std::string text, TextSyntax syntax)
    : file_(file), text_(std::move(text)) {
    if (syntax.expression) {
        expression_ = std::make_unique<RegularExpression>(text_, syntax.matchCase);
    }
}

std::size_t TextFinder::FindInLine(std::string_view content, std::size_t column, bool down,
                                   bool whole) {
    // Plain text always has the length of text_, so length_ is set whether or not anything is
    // found.
    if (!expression_) {
        length_ = text_.size();
        // whole ignores the column: a down search starts at 0, and an up search's limit is one
        // past the end, so a match may end at the line's last byte.
        if (whole) {
            return down ? FindDown(content, text_, 0) : FindUp(content, text_, content.size() + 1);
        }
        return down ? FindDown(content, text_, column) : FindUp(content, text_, column);
    }
    const ExpressionHit hit =
        down ? FindDown(*expression_, content, whole ? 0 : column)
             : FindUp(*expression_, content, whole ? content.size() + 1 : column);
    tooCostly_ = hit.tooCostly;
    // With no hit, start is npos and end is 0, so the min keeps the length at 0 rather than
    // letting the subtraction wrap.
    length_ = hit.end - std::min(hit.end, hit.start);
    return hit.start;
}

std::size_t TextFinder::FindInPiece(std::uint64_t lineStart, std::size_t length, std::size_t from,
                                    std::size_t to, bool down) {
    // Only the bytes [from, to) are read, so memory stays at one piece plus its overlap.
    const std::string piece = file_.Bytes(lineStart + from, lineStart + to);
    RegularExpression::Options options;
    // These options keep ^ and $ from matching at a cut inside the line, for example at a piece
    // that starts at byte 1048576.
    options.notBol = from != 0;
    options.notEol = to != length;
    // Up gets one past the piece's size as its limit, so the whole piece counts; the caret limit
    // is already set by to.
    const ExpressionHit hit = down ? FindDown(*expression_, piece, 0, options)
                                   : FindUp(*expression_, piece, to - from + 1, options);
    tooCostly_ = hit.tooCostly;
    if (hit.start == std::string::npos) {
        return std::string::npos;
    }
    length_ = hit.end - hit.start;
    return from + hit.start;
}

// Pieces of kPiece bytes, each with the kExpressionOverlap bytes after it
// (down) or before it (up), so that a match reaching across two pieces is
// found when it is no longer than the overlap.
std::size_t TextFinder::FindExpressionInLongLine(std::size_t line, std::size_t column, bool down) {
    constexpr std::size_t kOverlap = FilterPass::kExpressionOverlap;
    const std::uint64_t start = file_.LineStart(line);
    const std::size_t length = file_.LineLength(line);
    if (down) {
        // Each piece is kPiece bytes plus kOverlap bytes after them, and the next piece starts
        // kPiece further on, so a match that starts in one piece may run kOverlap bytes into the
        // next.
        for (std::size_t from = column; from < length; from += kPiece) {
            const std::size_t found =
                FindInPiece(start, length, from, std::min(length, from + kPiece + kOverlap), true);
            // On a reached match limit, found may be npos; Find reads tooCostly_ before found.
            if (found != std::string::npos || tooCostly_) {
                return found;
            }
        }
        return std::string::npos;
    }
    // A match must end at least one column before the caret.
    std::size_t end = std::min(length, column == 0 ? 0 : column - 1);
    while (end > 0) {
        const std::size_t from = end > kPiece ? end - kPiece : 0;
        const std::size_t found = FindInPiece(start, length, from, end, false);
        if (found != std::string::npos || tooCostly_ || from == 0) {
            return found;
        }
        // The next piece ends kOverlap bytes past the start of the piece just searched, so a match
        // across that boundary is seen whole.
        end = std::min(end, from + kOverlap);
    }
    return std::string::npos;
}

std::size_t TextFinder::FindInLongLine(std::size_t line, std::size_t column, bool down) const {
    const std::uint64_t start = file_.LineStart(line);
    const std::size_t length = file_.LineLength(line);
    // A match of n bytes that starts on a piece's last main byte needs n - 1 more bytes. Find
    // keeps text_ non-empty, so this never wraps.
    const std::size_t overlap = text_.size() - 1;
    std::string lower;
    // Only ASCII capitals are lowered for the pattern; all other bytes are left as they are.
    for (char c : text_) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const WordSearch search(lower);
    if (down) {
        for (std::size_t from = column; from + text_.size() <= length; from += kPiece) {
            const std::size_t to = std::min(length, from + kPiece + overlap);
            const std::string piece = file_.Bytes(start + from, start + to);
            const std::size_t at = search.Find(piece);
            if (at != std::string::npos) {
                return from + at;
            }
        }
        return std::string::npos;
    }
    // A match must end at least one column before the caret.
    std::size_t end = std::min(length, column == 0 ? 0 : column - 1);
    while (end >= text_.size()) {
        const std::size_t from = end > kPiece ? end - kPiece : 0;
        const std::string piece = file_.Bytes(start + from, start + end);
        const std::size_t at = FindLast(search, piece);
        if (at != std::string::npos) {
            return from + at;
        }
        // The walk ends at the line's start, or when stepping back would not move the piece. With
        // a 5-byte text the overlap is 4, so the next piece ends 4 bytes past from.
        if (from == 0 || from + overlap >= end) {
            break;
        }
        end = from + overlap;
    }
    return std::string::npos;
}

TextFinder::Outcome TextFinder::Find(std::size_t line, std::size_t column, bool down,
                                     const KeepGoing& keepGoing) {
    const std::size_t count = file_.LineCount();
    // An empty file, an empty text or an invalid expression gives kNotFound without reading a
    // line.
    if (count == 0 || text_.empty() || (expression_ && !expression_->Valid())) {
        return Outcome::kNotFound;
    }
    tooCostly_ = false;
    // A caret past the last line is treated as being on the last line.
    line = std::min(line, count - 1);
    LineCursor lines(file_);
    // The start line once from the caret, every other line whole, and the
    // start line whole again when the search comes round to it.
    for (std::size_t step = 0; step <= count; ++step) {
        if (keepGoing && step % kLinesBetweenQuestions == 0 &&
            !keepGoing(static_cast<double>(step) / static_cast<double>(count))) {
            return Outcome::kCancelled;
        }
        std::size_t found = std::string::npos;
        if (file_.LineSpan(line) > kPiece) {
            // One long line can take many piece reads, so keepGoing is also asked before each long
            // line.
            if (keepGoing && !keepGoing(static_cast<double>(step) / static_cast<double>(count))) {
                return Outcome::kCancelled;
            }
            // Only step 0 starts from the caret. Later long lines start at 0 going down, or one
            // past their end going up, which the helper clamps to the line length.
            const std::size_t from = step == 0 ? column : down ? 0 : file_.LineLength(line) + 1;
            if (expression_) {
                found = FindExpressionInLongLine(line, from, down);
            } else {
                found = FindInLongLine(line, from, down);
                length_ = text_.size();
            }
        } else {
            // The caret column counts only on step 0. The final step comes back to the start line
            // and searches it whole.
            found = FindInLine(lines.Text(line), column, down, step != 0);
        }
        // tooCostly_ is checked before found. Nothing is known beyond a line where the limit was
        // reached, so the search stops there with line_ set.
        if (tooCostly_) {
            line_ = line;
            return Outcome::kTooCostly;
        }
        if (found != std::string::npos) {
            line_ = line;
            column_ = found;
            return Outcome::kFound;
        }
        line = down ? (line + 1) % count : (line + count - 1) % count;
    }
    return Outcome::kNotFound;
}
