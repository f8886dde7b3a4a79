#include "logviewer/model/text_finder.h"

#include <algorithm>
#include <string_view>

#include "logviewer/model/filter.h"
#include "logviewer/model/line_cursor.h"
#include "logviewer/model/log_file.h"
#include "logviewer/model/text_search.h"

namespace {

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
        from = last + 1;
    }
    return last;
}

}  // namespace

std::size_t TextFinder::FindInLongLine(std::size_t line, std::size_t column, bool down) const {
    const std::uint64_t start = file_.LineStart(line);
    const std::size_t length = file_.LineLength(line);
    const std::size_t overlap = text_.size() - 1;
    std::string lower;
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
    if (count == 0 || text_.empty()) {
        return Outcome::kNotFound;
    }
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
            if (keepGoing && !keepGoing(static_cast<double>(step) / static_cast<double>(count))) {
                return Outcome::kCancelled;
            }
            const std::size_t from = step == 0 ? column : down ? 0 : file_.LineLength(line) + 1;
            found = FindInLongLine(line, from, down);
        } else {
            const std::string_view content = lines.Text(line);
            if (step == 0) {
                found = down ? FindDown(content, text_, column) : FindUp(content, text_, column);
            } else {
                found =
                    down ? FindDown(content, text_, 0) : FindUp(content, text_, content.size() + 1);
            }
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
