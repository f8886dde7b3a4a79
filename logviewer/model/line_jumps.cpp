#include "logviewer/model/line_jumps.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "logviewer/model/log_file.h"

namespace {

constexpr std::uint64_t kReadBlock = 1 << 20;

// The type letters of the lines, read a block at a time in the direction
// walked, so a day of millions of lines costs a few hundred reads.
class TypeLetters {
  public:
    TypeLetters(const LogFile& file, bool down) : file_(file), down_(down) {}

    EventType TypeOf(std::size_t line) {
        // The letter is the line's when the line holds more than its column.
        if (file_.LineSpan(line) <= kTypeColumn + 1) {
            return EventType::kNone;
        }
        const std::uint64_t at = file_.LineStart(line) + kTypeColumn;
        if (at < from_ || at >= from_ + block_.size()) {
            from_ = down_ ? file_.LineStart(line) : (at + 1 > kReadBlock ? at + 1 - kReadBlock : 0);
            block_ = file_.Bytes(from_, from_ + kReadBlock);
            if (at >= from_ + block_.size()) {
                return EventType::kNone;  // the file is shorter than its index says
            }
        }
        return TypeOfLetter(block_[static_cast<std::size_t>(at - from_)]);
    }

  private:
    const LogFile& file_;
    bool down_;
    std::uint64_t from_ = 0;
    std::string block_;
};

}  // namespace

std::optional<TypeJump> NextLineOfType(const LogFile& file, std::size_t from, EventType type,
                                       bool down) {
    const std::size_t count = file.LineCount();
    if (count == 0) {
        return std::nullopt;
    }
    from = std::min(from, count - 1);
    TypeLetters letters(file, down);
    std::size_t line = from;
    bool wrapped = false;
    for (std::size_t step = 0; step < count; ++step) {
        if (down) {
            wrapped = wrapped || line + 1 == count;
            line = line + 1 == count ? 0 : line + 1;
        } else {
            wrapped = wrapped || line == 0;
            line = line == 0 ? count - 1 : line - 1;
        }
        if (letters.TypeOf(line) == type) {
            return TypeJump{line, wrapped};
        }
    }
    return std::nullopt;
}
