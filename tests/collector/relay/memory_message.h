#pragma once

#include <algorithm>
#include <set>
#include <string>

#include "collector/relay/message_stream.h"

// A message held in memory and served as it is stored, line by line (every
// line ends in CR LF). The lines numbered in `escaped` (from 0) come as if
// their source had taken an escape away from them.
class MemoryMessage final : public MessageStream {
  public:
    explicit MemoryMessage(std::string text, std::set<int> escaped = {})
        : text_(std::move(text)), escaped_(std::move(escaped)) {}

    Read NextLine(std::string& line, std::size_t keep, bool& escaped) override {
        escaped = escaped_.count(line_) != 0;
        if (at_ == text_.size()) {
            return Read::kEnd;
        }
        const std::size_t end = text_.find("\r\n", at_) + 2;
        line = text_.substr(at_, end - at_);
        at_ = end;
        ++line_;
        return line.size() - 2 > keep ? Read::kTooLong : Read::kText;
    }

    Read NextPiece(std::string& piece) override {
        if (at_ == text_.size()) {
            return Read::kEnd;
        }
        const std::size_t lineEnd = text_.find("\r\n", at_) + 2;
        const std::size_t end = std::min(lineEnd, at_ + kLongestPiece);
        piece = text_.substr(at_, end - at_);
        at_ = end;
        line_ += end == lineEnd ? 1 : 0;
        return Read::kText;
    }

    bool ReadToItsEnd() const { return at_ == text_.size(); }

  private:
    std::string text_;
    std::set<int> escaped_;
    std::size_t at_ = 0;
    int line_ = 0;  // the number of the line read next
};
