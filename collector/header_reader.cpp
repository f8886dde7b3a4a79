/*
 * Reads one retrieved message through ReadPopLine, which fills a fixed buffer and reports whether
 * the line end was reached. NextHeaderLine is called until it stops returning kLine, then
 * NextBodyPiece until kEndOfMessage. Unfolding a field needs the line after it, so that line waits
 * in lookAhead_ and is served first by whichever method runs next. Once a bound is passed,
 * tooLong_ stays set.
 */
#include "collector/header_reader.h"

#include <strings.h>

#include <algorithm>

#include "collector/pop_connection.h"

namespace {

// Every read takes at most this many characters less one (381): body lines
// longer than that are relayed in pieces.
constexpr std::size_t kPieceSize = 382;

bool IsStatusLine(const std::string& line) {
    return strcasecmp(line.c_str(), "Status: Read\r\n") == 0 ||
           strcasecmp(line.c_str(), "Status: RO\r\n") == 0;
}

bool BeginsWithStatus(const std::string& line) {
    // A prefix match, so a Status field that carried continuation lines is still dropped after
    // unfolding, where the whole-line test missed it.
    return strncasecmp(line.c_str(), "Status: Read", 12) == 0 ||
           strncasecmp(line.c_str(), "Status: RO", 10) == 0;
}

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t') && line != "\r\n";
}

}  // namespace

bool HeaderReader::ReadWholeLine(std::string& line) {
    line.clear();
    char piece[kPieceSize];
    bool complete = false;
    // A header line longer than one read stays one line: its second part is
    // not taken for a field of its own.
    while (!complete) {
        long length = pop_.ReadPopLine(piece, sizeof piece, complete);
        if (length < 0) {
            return false;
        }
        // Past the bound the text is freed, but reading goes on to the line end so the next read
        // starts on a new line; with tooLong_ set, no later piece is appended.
        if (line.size() + static_cast<std::size_t>(length) > kLongestHeaderLine) {
            tooLong_ = true;
            line.clear();
            line.shrink_to_fit();
        } else if (!tooLong_) {
            line.append(piece, static_cast<std::size_t>(length));
        }
    }
    line += "\r\n";
    return true;
}

HeaderReader::Result HeaderReader::NextHeaderLine(std::string& line) {
    for (;;) {
        if (haveLookAhead_) {
            line.swap(lookAhead_);
            haveLookAhead_ = false;
        } else if (!ReadWholeLine(line)) {
            return Result::kFailed;
        }
        if (tooLong_) {
            return Result::kTooLong;
        }
        if (IsStatusLine(line)) {
            continue;
        }
        if (line == "\r\n") {
            return Result::kEndOfHeader;
        }
        // A lone dot before any blank line ends a message that has no body.
        if (line == ".\r\n") {
            return Result::kEndOfMessage;
        }
        for (;;) {
            // Each following line is read to see whether it continues this field; the first that
            // does not is kept for the next call.
            if (!ReadWholeLine(lookAhead_)) {
                return Result::kFailed;
            }
            if (!IsContinuation(lookAhead_)) {
                haveLookAhead_ = true;
                break;
            }
            std::replace(lookAhead_.begin(), lookAhead_.end(), '\t', ' ');
            if (!tooLong_) {
                line += lookAhead_;
            }
            if (line.size() > kLongestHeaderLine) {
                tooLong_ = true;  // endless continuation lines
                line.clear();
            }
        }
        // The total counts every logical line, dropped Status lines included, and is checked after
        // each, so kTooLong comes with the line that passes it.
        headerSize_ += line.size();
        if (tooLong_ || line.size() > kLongestHeaderLine || headerSize_ > kLongestHeader) {
            tooLong_ = true;
            return Result::kTooLong;
        }
        if (!BeginsWithStatus(line)) {
            return Result::kLine;
        }
    }
}

HeaderReader::Result HeaderReader::NextBodyPiece(std::string& piece) {
    if (haveLookAhead_) {  // after a header cut short, its next line is still here
        haveLookAhead_ = false;
        piece.swap(lookAhead_);
        lastPieceComplete_ = true;
        return piece == ".\r\n" ? Result::kEndOfMessage : Result::kLine;
    }
    char buffer[kPieceSize];
    bool complete = false;
    long length = pop_.ReadPopLine(buffer, sizeof buffer, complete);
    if (length < 0) {
        return Result::kFailed;
    }
    piece.assign(buffer, static_cast<std::size_t>(length));
    // A dot ends the message only as a whole line: after a 381-character piece of a longer line, a
    // remaining "." is that line's tail.
    bool endOfMessage = complete && lastPieceComplete_ && piece == ".";
    lastPieceComplete_ = complete;
    if (complete) {
        piece += "\r\n";
    }
    return endOfMessage ? Result::kEndOfMessage : Result::kLine;
}
