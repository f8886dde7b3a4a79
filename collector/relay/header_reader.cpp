#include "collector/relay/header_reader.h"

#include <algorithm>
#include <string>

#include "collector/stores/seen_stores.h"
#include "common/ignore_case.h"

namespace {

bool IsStatusLine(const std::string& line) {
    return EqualIgnoringCase(line, "Status: Read\r\n") || EqualIgnoringCase(line, "Status: RO\r\n");
}

bool BeginsWithStatus(const std::string& line) {
    return StartsWithIgnoringCase(line, "Status: Read") ||
           StartsWithIgnoringCase(line, "Status: RO");
}

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t') && line != "\r\n";
}

// The field as one line: a folded field keeps the line ends of its folds,
// which unfolding removes (RFC 5322).
std::string Unfolded(const std::string& line) {
    std::string unfolded;
    unfolded.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\r\n") == 0) {
            ++i;
        } else {
            unfolded += line[i];
        }
    }
    return unfolded;
}

// CRs directly before the line end belong to it: some servers serve a
// message stored with CR LF line ends as lines ending "\r\r\n", whose
// empty line must still end the header.
void DropCrsBeforeLineEnd(std::string& line) {
    std::size_t end = line.size() - 2;  // the line end, always there
    while (end > 0 && line[end - 1] == '\r') {
        --end;
    }
    line.erase(end, line.size() - 2 - end);
}

}  // namespace

std::string MessageIdOf(const std::string& headerLine) {
    if (!StartsWithIgnoringCase(headerLine, "Message-Id:")) {
        return std::string();
    }
    const std::string field = Unfolded(headerLine);
    // The character right after the colon is passed over, whatever it is.
    std::size_t start = std::min<std::size_t>(12, field.size());
    start = std::min(field.find_first_not_of(" \t", start), field.size());
    std::size_t end = std::min(field.find_first_of("\r\n", start), field.size());
    return field.substr(start, std::min(end - start, kLongestMessageId));
}

MessageStream::Read HeaderReader::ReadWholeLine(std::string& line, bool& escaped) {
    // A header line longer than one read stays one line: its second part is
    // not taken for a field of its own.
    const MessageStream::Read read = message_.NextLine(line, kLongestHeaderLine, escaped);
    if (read != MessageStream::Read::kTooLong) {
        return read;
    }
    tooLong_ = true;
    line = "\r\n";
    return MessageStream::Read::kText;
}

MessageStream::Read HeaderReader::TakeLine(std::string& line, bool& escaped) {
    const Ahead ahead = ahead_;
    ahead_ = Ahead::kNothing;
    switch (ahead) {
        case Ahead::kNothing:
            return ReadWholeLine(line, escaped);
        case Ahead::kEnd:
            return MessageStream::Read::kEnd;
        default:
            line.swap(lookAhead_);
            escaped = ahead == Ahead::kEscapedLine;
            return MessageStream::Read::kText;
    }
}

HeaderReader::Result HeaderReader::NextHeaderLine(std::string& line) {
    for (;;) {
        bool escaped = false;
        const MessageStream::Read read = TakeLine(line, escaped);
        if (read == MessageStream::Read::kFailed) {
            return Result::kFailed;
        }
        if (tooLong_) {
            return Result::kTooLong;
        }
        if (read == MessageStream::Read::kEnd) {
            return Result::kEndOfMessage;
        }
        // An escaped line is text whatever it holds: no status line, no end
        // of the header, never continued by a fold.
        DropCrsBeforeLineEnd(line);
        if (!escaped && IsStatusLine(line)) {
            continue;
        }
        if (!escaped && line == "\r\n") {
            return Result::kEndOfHeader;
        }
        const std::size_t escape = escaped ? 1 : 0;  // counted as it came
        for (;;) {
            bool aheadEscaped = false;
            const MessageStream::Read next = ReadWholeLine(lookAhead_, aheadEscaped);
            if (next == MessageStream::Read::kFailed) {
                return Result::kFailed;
            }
            if (next == MessageStream::Read::kEnd || aheadEscaped || !IsContinuation(lookAhead_)) {
                ahead_ = next == MessageStream::Read::kEnd ? Ahead::kEnd
                         : aheadEscaped                    ? Ahead::kEscapedLine
                                                           : Ahead::kLine;
                break;
            }
            std::replace(lookAhead_.begin(), lookAhead_.end(), '\t', ' ');
            DropCrsBeforeLineEnd(lookAhead_);
            if (!tooLong_) {
                line += lookAhead_;
            }
            if (line.size() + escape > kLongestHeaderLine) {
                tooLong_ = true;  // endless continuation lines
                line.clear();
            }
        }
        headerSize_ += line.size() + escape;
        if (tooLong_ || line.size() + escape > kLongestHeaderLine || headerSize_ > kLongestHeader) {
            tooLong_ = true;
            return Result::kTooLong;
        }
        if (escaped || !BeginsWithStatus(line)) {
            return Result::kLine;
        }
    }
}

HeaderReader::Result HeaderReader::NextBodyPiece(std::string& piece) {
    // After a header cut short, the line read ahead of it comes first.
    const Ahead ahead = ahead_;
    ahead_ = Ahead::kNothing;
    if (ahead == Ahead::kEnd) {
        piece.clear();
        return Result::kEndOfMessage;
    }
    if (ahead != Ahead::kNothing) {
        piece.swap(lookAhead_);
        return Result::kLine;
    }
    switch (message_.NextPiece(piece)) {
        case MessageStream::Read::kFailed:
            return Result::kFailed;
        case MessageStream::Read::kEnd:
            return Result::kEndOfMessage;
        default:
            return Result::kLine;
    }
}

bool HeaderReader::SkipRest() {
    // A line read ahead of a header cut short goes with the rest.
    const Ahead ahead = ahead_;
    ahead_ = Ahead::kNothing;
    return ahead == Ahead::kEnd || message_.SkipRest();
}
