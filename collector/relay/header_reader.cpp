#include "collector/relay/header_reader.h"

#include <algorithm>
#include <string>

#include "collector/pop3/pop_connection.h"
#include "collector/stores/seen_stores.h"
#include "common/ignore_case.h"

namespace {

// Every read takes at most this many characters less one (381): body lines
// longer than that are relayed in pieces.
constexpr std::size_t kPieceSize = 382;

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

// The server doubled the dot that starts a line of the message.
void Unstuff(std::string& line) {
    if (!line.empty() && line[0] == '.') {
        line.erase(0, 1);
    }
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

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

bool HeaderReader::ReadWholeLine(std::string& line) {
    // A header line longer than one read stays one line: its second part is
    // not taken for a field of its own.
    long length = pop_.ReadWholePopLine(line, kLongestHeaderLine, kNoLimit);
    if (length < 0) {
        return false;
    }
    if (static_cast<std::size_t>(length) > kLongestHeaderLine) {
        tooLong_ = true;
        line.clear();
        line.shrink_to_fit();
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
        if (line == ".\r\n") {  // as served: ".\r\r\n" is not the end
            ended_ = true;
            return Result::kEndOfMessage;
        }
        DropCrsBeforeLineEnd(line);
        if (IsStatusLine(line)) {
            continue;
        }
        if (line == "\r\n") {
            return Result::kEndOfHeader;
        }
        for (;;) {
            if (!ReadWholeLine(lookAhead_)) {
                return Result::kFailed;
            }
            if (!IsContinuation(lookAhead_)) {
                haveLookAhead_ = true;
                break;
            }
            std::replace(lookAhead_.begin(), lookAhead_.end(), '\t', ' ');
            DropCrsBeforeLineEnd(lookAhead_);
            if (!tooLong_) {
                line += lookAhead_;
            }
            if (line.size() > kLongestHeaderLine) {
                tooLong_ = true;  // endless continuation lines
                line.clear();
            }
        }
        headerSize_ += line.size();
        if (tooLong_ || line.size() > kLongestHeaderLine || headerSize_ > kLongestHeader) {
            tooLong_ = true;
            return Result::kTooLong;
        }
        if (!BeginsWithStatus(line)) {
            Unstuff(line);
            return Result::kLine;
        }
    }
}

HeaderReader::Result HeaderReader::NextBodyPiece(std::string& piece) {
    if (ended_) {
        piece.clear();
        return Result::kEndOfMessage;
    }
    if (haveLookAhead_) {  // after a header cut short, its next line is still here
        haveLookAhead_ = false;
        piece.swap(lookAhead_);
        lastPieceComplete_ = true;
        return EndOrText(piece, piece == ".\r\n");
    }
    char buffer[kPieceSize];
    bool complete = false;
    long length = pop_.ReadPopLine(buffer, sizeof buffer, complete);
    if (length < 0) {
        return Result::kFailed;
    }
    piece.assign(buffer, static_cast<std::size_t>(length));
    const bool lineStart = lastPieceComplete_;
    lastPieceComplete_ = complete;
    if (complete) {
        piece += "\r\n";
    }
    if (!lineStart) {
        return Result::kLine;
    }
    return EndOrText(piece, piece == ".\r\n");
}

HeaderReader::Result HeaderReader::EndOrText(std::string& piece, bool finalLine) {
    if (finalLine) {
        ended_ = true;
        piece.clear();
        return Result::kEndOfMessage;
    }
    Unstuff(piece);
    return Result::kLine;
}

bool HeaderReader::SkipRest() {
    std::string piece;
    for (;;) {
        switch (NextBodyPiece(piece)) {
            case Result::kFailed:
                return false;
            case Result::kEndOfMessage:
                return true;
            default:
                break;
        }
    }
}
