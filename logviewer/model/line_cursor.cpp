/*
 * Keeps one run of consecutive lines of a LogFile in memory and hands out each line's text as a
 * view into it. Asking for a line outside the run reloads a new run around that line, so views
 * from earlier calls must not be kept.
 */
#include "logviewer/model/line_cursor.h"

#include <algorithm>

#include "logviewer/model/log_file.h"

namespace {

constexpr std::size_t kLinesARead = 4096;
constexpr std::uint64_t kBytesARead = std::uint64_t{4} << 20;

}  // namespace

// Grows the run by up to 2048 lines each way while it stays within 2 MiB of the line's start on
// each side; the line itself is always held, however long.
void LineCursor::Load(std::size_t line) {
    // A run reaching both ways from the line serves a search down and up.
    first_ = line;
    end_ = line + 1;
    const std::uint64_t half = kBytesARead / 2;
    while (first_ > 0 && line - first_ < kLinesARead / 2 &&
           file_.LineStart(line) - file_.LineStart(first_ - 1) <= half) {
        --first_;
    }
    while (end_ < file_.LineCount() && end_ - line < kLinesARead / 2 &&
           file_.LineStart(end_) + file_.LineSpan(end_) - file_.LineStart(line) <= half) {
        ++end_;
    }
    base_ = file_.LineStart(first_);
    const std::uint64_t stop = file_.LineEnd(end_ - 1);
    bytes_ = file_.Bytes(base_, stop);
}

std::string_view LineCursor::Text(std::size_t line) {
    if (line < first_ || line >= end_) {
        Load(line);
    }
    const std::uint64_t start = file_.LineStart(line) - base_;
    const std::uint64_t end = line + 1 < end_ ? file_.LineStart(line + 1) - base_ : bytes_.size();
    std::string_view text(bytes_);
    text = text.substr(start, end - start);
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == '\r') {  // of CR LF, or a CR alone
        text.remove_suffix(1);
    }
    return text;
}
