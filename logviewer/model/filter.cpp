/*
 * Selects the lines of a day file that pass the type flags and a text filter, and writes them to
 * another file descriptor. The text filter is either a wildcard pattern or a regular expression;
 * FilterPattern compiles a pattern into segments between stars and matches them greedily.
 * FilterPass::Run reads the source in 1 MiB blocks from a saved position and hands whole lines to
 * Select. Across calls it keeps the state of a line longer than a block, a CR that may be followed
 * by an LF in the next block, and the file size last seen. When the pattern needs a literal text,
 * WordSearch finds it first, and only the lines around each hit are tested.
 */
#include "logviewer/model/filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "logviewer/model/line_ends.h"

namespace {

// Size of each pread, and the amount gathered in out before it is flushed; a line longer than a
// read block goes through RunLongLine instead of being held whole.
constexpr std::size_t kReadBlock = 1 << 20;
constexpr std::size_t kWriteBlock = 1 << 20;

// Each byte with ASCII letters in lower case: one load instead of a test.
constexpr auto MakeFolded() {
    std::array<unsigned char, 256> folded{};
    for (unsigned c = 0; c < 256; ++c) {
        folded[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return folded;
}
constexpr std::array<unsigned char, 256> kFolded = MakeFolded();

char Lower(char c) {
    return static_cast<char>(kFolded[static_cast<unsigned char>(c)]);
}

bool IsWildcard(char c) {
    // Any of these makes the text a pattern rather than a plain word; a backslash escapes the
    // character after it.
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

bool WriteAll(int target, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = write(target, bytes.data() + done, bytes.size() - done);
        // A zero or negative count ends the copy as a failure; a short write is continued from
        // where it stopped.
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// What the pass has gathered, written out and emptied.
bool WriteOut(int target, std::string& out) {
    const bool written = WriteAll(target, out);
    // out is cleared even when the write fails, so no bytes are carried into a later write.
    out.clear();
    return written;
}

}  // namespace

bool FilterFlags::Passes(EventType type) const {
    if (all) {
        return true;
    }
    switch (type) {
        case EventType::kInfo:
            return info;
        case EventType::kWarning:
            return warning;
        case EventType::kError:
            return error;
        case EventType::kIo:
            return io;
        case EventType::kSystem:
            return system;
        case EventType::kNone:
            break;
    }
    // Lines with no type letter are never held back by the flags.
    return true;
}

bool FilterFlags::Restricts() const {
    // True only when all is off and at least one of the five types is switched off.
    return !all && !(info && warning && error && io && system);
}

bool FilterActive(const FilterFlags& flags, std::string_view text) {
    return !text.empty() || flags.Restricts();
}

FilterPattern::FilterPattern(std::string_view text) {
    // With empty text the constructor returns before empty_ is cleared, so Matches accepts every
    // line.
    if (text.empty()) {
        return;
    }
    empty_ = false;
    if (text[0] == '!') {
        inverted_ = true;
        text.remove_prefix(1);
    }
    // A plain word is taken only when the text is not inverted and has no wildcard. It is folded
    // to lower case, as literals are compared.
    if (!inverted_ && std::none_of(text.begin(), text.end(), IsWildcard)) {
        std::string word;
        std::transform(text.begin(), text.end(), std::back_inserter(word), Lower);
        plainWord_ = word;
    }
    // Stars are put round the text so it may match anywhere in the line: "err" becomes "*err*",
    // and a lone "*" becomes "**".
    std::string pattern(text);
    if (pattern.empty() || pattern.front() != '*') {
        pattern.insert(pattern.begin(), '*');
    }
    if (pattern.back() != '*' || pattern.size() == 1) {
        pattern += '*';
    }
    Segment segment;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        Element element{};
        const char c = pattern[p];
        if (c == '*') {
            // Each star closes the segment gathered so far; consecutive stars add no empty
            // segment, because AddSegment drops it.
            AddSegment(segment);
            continue;
        }
        if (c == '?') {
            element.kind = Element::kAny;
        } else if (c == '[') {
            element.kind = Element::kSet;
            // Set syntax: "[abc]", ranges such as "[a-f]", and "[^...]" for the complement. A '-'
            // just before ']' is an ordinary member.
            bool negated = p + 1 < pattern.size() && pattern[p + 1] == '^';
            p += negated ? 2 : 1;
            for (; p < pattern.size() && pattern[p] != ']'; ++p) {
                unsigned char low = static_cast<unsigned char>(pattern[p]);
                unsigned char high = low;
                if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
                    high = static_cast<unsigned char>(pattern[p + 2]);
                    p += 2;
                }
                // A range given high to low adds nothing. Members are stored as written, so sets
                // are case-sensitive, unlike literals.
                for (unsigned member = low; member <= high; ++member) {
                    element.set.set(member);
                }
            }
            if (negated) {
                // After the flip, the set matches every byte not listed, line-end bytes included.
                element.set.flip();
            }
        } else {
            element.kind = Element::kLiteral;
            // A backslash makes the next character a literal; a backslash with nothing after it is
            // itself the literal.
            element.literal = Lower(c == '\\' && p + 1 < pattern.size() ? pattern[++p] : c);
        }
        segment.elements.push_back(element);
    }
    // A segment is still open here only when the closing star was taken into an escape or a set.
    // That segment then has to sit at the very end of the line.
    anchoredEnd_ = segment.size() != 0;
    AddSegment(segment);
}

void FilterPattern::AddSegment(Segment& segment) {
    if (segment.size() == 0) {
        return;
    }
    // Finds the longest run of adjacent literals and its offset. For "a?bcd" the run is "bcd", so
    // runAt is 2 and runLength is 3.
    std::string longest;
    std::string run;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i].kind == Element::kLiteral) {
            run += segment[i].literal;
        } else {
            run.clear();
        }
        if (run.size() > longest.size()) {
            longest = run;
            segment.runAt = i + 1 - run.size();
        }
    }
    if (!longest.empty()) {
        segment.runLength = longest.size();
        // Only a segment with a literal run gets a word search; FindSegment scans position by
        // position for the others.
        segment.run.emplace(longest);
    }
    segments_.push_back(std::move(segment));
    segment = Segment{};
}

bool FilterPattern::MatchesElement(const Element& element, char c) const {
    switch (element.kind) {
        case Element::kAny:
            // '?' stands for one character but never for a CR or LF byte.
            return c != '\r' && c != '\n';
        case Element::kSet:
            return element.set.test(static_cast<unsigned char>(c));
        case Element::kLiteral:
            return Lower(c) == element.literal;
        case Element::kStar:
            break;
    }
    return false;
}

bool FilterPattern::SegmentAt(const Segment& segment, std::string_view text, std::size_t at) const {
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // The caller makes sure the segment fits, that is, at + size() is not past the end of
        // text.
        if (!MatchesElement(segment[i], text[at + i])) {
            return false;
        }
    }
    return true;
}

std::size_t FilterPattern::FindSegment(const Segment& segment, std::string_view text,
                                       std::size_t from) const {
    if (!segment.run) {
        for (std::size_t at = from; at + segment.size() <= text.size(); ++at) {
            if (SegmentAt(segment, text, at)) {
                return at;
            }
        }
        return std::string_view::npos;
    }
    // Where the literal run may start at the earliest, and the segment then.
    for (std::size_t at = from + segment.runAt; at + segment.runLength <= text.size();) {
        const std::size_t hit = segment.run->Find(text.substr(at));
        if (hit == std::string_view::npos) {
            break;
        }
        // The run was found at at + hit, so the segment starts runAt bytes earlier. With runAt 2,
        // a hit at offset 12 puts the start at 10. Starting the search at from + runAt keeps start
        // at or after from.
        const std::size_t start = at + hit - segment.runAt;
        if (start + segment.size() <= text.size() && SegmentAt(segment, text, start)) {
            return start;
        }
        // After a failed check, the run search restarts one byte past the hit, so overlapping
        // occurrences of the run are still tried.
        at += hit + 1;
    }
    return std::string_view::npos;
}

// Every element but '*' takes exactly one character, so finding each segment
// between the stars as far left as it goes, after the one before, is an
// exact match; a segment that ends the pattern must end the line.
bool FilterPattern::Matches(std::string_view line) const {
    if (empty_) {
        return true;
    }
    std::size_t from = 0;
    bool matched = true;
    for (std::size_t i = 0; matched && i < FreeSegments(); ++i) {
        const std::size_t at = FindSegment(segments_[i], line, from);
        matched = at != std::string_view::npos;
        from = matched ? at + segments_[i].size() : from;
    }
    // The anchored last segment must lie at the line's very end and start no earlier than from, so
    // it cannot overlap the segments found before it.
    if (matched && anchoredEnd_) {
        const Segment& last = segments_.back();
        matched =
            line.size() >= from + last.size() && SegmentAt(last, line, line.size() - last.size());
    }
    // Inversion flips the final outcome, so "!err" passes exactly the lines "*err*" rejects.
    return matched != inverted_;
}

void FilterPattern::Stream::Feed(std::string_view piece) {
    const FilterPattern& pattern = pattern_;
    // The tail keeps the last bytes fed, as many as the anchored segment is long, so Matches can
    // test the line's end once the last piece is in.
    if (pattern.anchoredEnd_) {
        const std::size_t keep = pattern.segments_.back().size();
        tail_.append(piece.substr(piece.size() > keep ? piece.size() - keep : 0));
        tail_.erase(0, tail_.size() > keep ? tail_.size() - keep : 0);
    }
    // Once every free segment is found, later pieces only add to fed_.
    if (segment_ == pattern.FreeSegments()) {
        fed_ += piece.size();
        return;
    }
    const std::string text = carry_ + std::string(piece);
    const std::uint64_t base = fed_ - carry_.size();  // the line offset of text[0]
    // Matching resumes after the last segment found, so bytes already used are never matched
    // again.
    std::size_t from = matchedTo_ > base ? static_cast<std::size_t>(matchedTo_ - base) : 0;
    while (segment_ < pattern.FreeSegments()) {
        const Segment& segment = pattern.segments_[segment_];
        const std::size_t at = pattern.FindSegment(segment, text, from);
        if (at == std::string_view::npos) {
            break;
        }
        from = at + segment.size();
        matchedTo_ = base + from;
        ++segment_;
    }
    fed_ += piece.size();
    carry_.clear();
    if (segment_ < pattern.FreeSegments()) {
        // A segment of n bytes that was not found may still start in the last n - 1 bytes and end
        // in the next piece. For "error", up to 4 bytes are carried, but never bytes before from.
        const std::size_t keep =
            std::min(text.size() - from, pattern.segments_[segment_].size() - 1);
        carry_ = text.substr(text.size() - keep);
    }
}

bool FilterPattern::Stream::Matches() const {
    const FilterPattern& pattern = pattern_;
    if (pattern.empty_) {
        return true;
    }
    bool matched = segment_ == pattern.FreeSegments();
    if (matched && pattern.anchoredEnd_) {
        const Segment& last = pattern.segments_.back();
        // The anchored segment must be whole in tail_, start at or after matchedTo_, and match the
        // last bytes of the line.
        matched = fed_ >= matchedTo_ + last.size() && tail_.size() == last.size() &&
                  pattern.SegmentAt(last, tail_, 0);
    }
    return matched != pattern.inverted_;
}

WordSearch::WordSearch(std::string_view lowerWord) : word_(lowerWord) {
    // A Horspool skip table: when a byte ends the search window, the window moves by that byte's
    // distance from the word's last position, and by the whole length when the byte is absent. For
    // "err", 'e' moves the window by 2, 'r' by 1 and other bytes by 3.
    std::fill(std::begin(skip_), std::end(skip_), word_.size());
    for (std::size_t i = 0; i + 1 < word_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word_[i]);
        const std::size_t distance = word_.size() - 1 - i;
        skip_[c] = distance;
        // Find looks up the raw byte, so upper-case letters get the distances of their lower-case
        // forms. The word must already be in lower case.
        if (c >= 'a' && c <= 'z') {
            skip_[c - 'a' + 'A'] = distance;
        }
    }
}

std::size_t WordSearch::Find(std::string_view text) const {
    const std::size_t length = word_.size();
    // An empty word is found at once, at offset 0.
    if (length == 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* word = reinterpret_cast<const unsigned char*>(word_.data());
    const unsigned char last = word[length - 1];
    for (std::size_t at = 0; at + length <= text.size();) {
        const unsigned char end = bytes[at + length - 1];
        // Only the window's last byte is tested first; if it matches, the rest is compared from
        // the start, and both sides are folded.
        if (kFolded[end] == last) {
            std::size_t i = 0;
            while (i + 1 < length && kFolded[bytes[at + i]] == word[i]) {
                ++i;
            }
            if (i + 1 == length) {
                return at;
            }
        }
        // The window moves by the skip of its raw last byte, whether or not that byte matched.
        at += skip_[end];
    }
    return std::string_view::npos;
}

std::string FilterPattern::RequiredText() const {
    std::string longest;
    // An inverted pattern passes lines that lack its text, so it requires no text of a passing
    // line.
    if (inverted_) {
        return longest;
    }
    // The result is the longest run of adjacent literals over all segments. Every line the pattern
    // accepts contains this run, compared in lower case.
    for (const Segment& segment : segments_) {
        std::string run;
        for (const Element& element : segment.elements) {
            if (element.kind == Element::kLiteral) {
                run += element.literal;
            } else {
                run.clear();
            }
            if (run.size() > longest.size()) {
                longest = run;
            }
        }
    }
    return longest;
}

FilterPass::FilterPass(const FilterFlags& flags, std::string_view text, TextSyntax syntax)
    : flags_(flags), pattern_(syntax.expression ? std::string_view() : text) {
    if (syntax.expression && !text.empty()) {
        expression_.emplace(text, syntax.matchCase);
        return;
    }
    const std::string required = pattern_.RequiredText();
    if (!required.empty()) {
        word_.emplace(required);
        // Lines are checked again unless the pattern is a plain word and the flags restrict
        // nothing. In that case containing the word, case ignored, is exactly what passing means;
        // "err" with all types on is such a case.
        verify_ = !(pattern_.PlainWord() && !flags_.Restricts());
    }
}

bool FilterPass::TextPasses(std::string_view line) const {
    if (!expression_) {
        return pattern_.Matches(line);
    }
    // The expression is searched on the line without its trailing CR and LF bytes.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    switch (expression_->Search(line)) {
        case RegularExpression::Result::kMatch:
            return true;
        case RegularExpression::Result::kNoMatch:
            break;
        // tooCostly_ is set from this const method and makes Select stop; the line itself counts
        // as not passing.
        case RegularExpression::Result::kTooCostly:
            tooCostly_ = true;
            break;
    }
    return false;
}

bool FilterPass::Passes(std::string_view line) const {
    return flags_.Passes(TypeOfLine(line)) && TextPasses(line);
}

std::size_t FilterPass::Select(std::string_view text, std::string& out) const {
    // With a required text the whole block is consumed, since the word search never stops early.
    if (word_) {
        SelectAroundWord(text, out);
        return text.size();
    }
    LineEnds ends(text);
    for (std::size_t start = 0; start < text.size();) {
        const LineEnds::End end = ends.Next(start);
        const std::size_t stop = end.at + end.length;  // text ends with a line end
        const std::string_view line = text.substr(start, stop - start);
        if (Passes(line)) {
            out.append(line);
            Passed(start);
        } else if (tooCostly_) {
            return start;
        }
        start = stop;
    }
    return text.size();
}

void FilterPass::FeedExpression(std::string_view piece, bool last) {
    // Once the long line has matched, or the expression has proved too costly, its remaining
    // pieces are not searched.
    if (longExpressionMatched_ || tooCostly_) {
        return;
    }
    if (last) {
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) {
            piece.remove_suffix(1);
        }
    }
    const std::string subject = longCarry_ + std::string(piece);
    std::size_t start = 0;
    std::size_t end = 0;
    RegularExpression::Options options;
    // Only the first piece starts the line and only the last one ends it, so the expression's
    // anchors do not match at piece boundaries.
    options.notBol = !longFirstPiece_;
    options.notEol = !last;
    switch (expression_->Search(subject, 0, &start, &end, options)) {
        case RegularExpression::Result::kMatch:
            longExpressionMatched_ = true;
            break;
        case RegularExpression::Result::kNoMatch:
            break;
        case RegularExpression::Result::kTooCostly:
            tooCostly_ = true;
            break;
    }
    longFirstPiece_ = false;
    // The last kExpressionOverlap bytes searched go in front of the next piece, so a match that
    // crosses a boundary within that overlap is still found.
    longCarry_ = subject.substr(
        subject.size() > kExpressionOverlap ? subject.size() - kExpressionOverlap : 0);
}

void FilterPass::Passed(std::size_t start) const {
    if (sources_ != nullptr) {
        // Recorded offsets are absolute: sourceBase_, plus the block's position in the file, plus
        // the line's offset in the block.
        sources_->Append(sourceBase_ + blockStart_ + start);
    }
}

// Searches the whole block for the required text and tests only the lines
// around its hits: the lines without it are passed over at the speed of the
// search.
void FilterPass::SelectAroundWord(std::string_view text, std::string& out) const {
    LineEnds ends(text);
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t hit = word_->Find(text.substr(from));
        if (hit == std::string_view::npos) {
            return;
        }
        hit += from;
        const std::string_view before = text.substr(from, hit - from);
        const std::size_t feed = before.rfind('\n');
        const std::size_t cr = before.rfind('\r');
        // The line starts after the last CR or LF before the hit, or at from, which is always a
        // line start. For text "abc", CR, LF, "def" before a hit, the LF at 4 puts the start at
        // from + 5.
        std::size_t start = from;
        if (feed != std::string_view::npos || cr != std::string_view::npos) {
            start = from + 1 +
                    std::max(feed == std::string_view::npos ? 0 : feed,
                             cr == std::string_view::npos ? 0 : cr);
        }
        // The line runs to the first line end after the hit; the block handed in ends with a line
        // end.
        const LineEnds::End end = ends.Next(hit);
        const std::size_t stop = end.at + end.length;
        const std::string_view line = text.substr(start, stop - start);
        if (!verify_ || Passes(line)) {
            out.append(line);
            Passed(start);
        }
        // The search resumes after this line, so a line with several hits is tested and written
        // only once.
        from = stop;
    }
}

namespace {

// The bytes [from, to) of source appended to target, a block at a time.
bool CopyRange(int source, std::uint64_t from, std::uint64_t to, int target,
               std::vector<char>& buffer) {
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        const ssize_t count = pread(source, buffer.data(), want, static_cast<off_t>(from));
        // A read error, or the file ending before to, fails the copy.
        if (count <= 0) {
            return false;
        }
        if (!WriteAll(target, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
        from += static_cast<std::uint64_t>(count);
    }
    return true;
}

// The start of the line that ends at the last byte of text.
std::size_t StartOfLastLine(std::string_view text) {
    // Called only when text ends in a lone CR. That byte is left out, so the search finds the line
    // end before it; text must not be empty.
    const std::string_view before = text.substr(0, text.size() - 1);
    const std::size_t feed = before.rfind('\n');
    const std::size_t cr = before.rfind('\r');
    if (feed == std::string_view::npos && cr == std::string_view::npos) {
        return 0;
    }
    return 1 + std::max(feed == std::string_view::npos ? 0 : feed,
                        cr == std::string_view::npos ? 0 : cr);
}

}  // namespace

bool FilterPass::RunLongLine(int source, std::uint64_t* position, int target, std::string& out,
                             const std::function<bool(std::uint64_t)>& progress) {
    for (;;) {
        // Reads continue from longRead_, which is kept across calls, so a line still being written
        // resumes where the last call stopped.
        const ssize_t count =
            pread(source, buffer_.data(), buffer_.size(), static_cast<off_t>(longRead_));
        if (count <= 0) {
            return count == 0;  // the rest of the line comes with a later pass
        }
        const std::string_view piece(buffer_.data(), static_cast<std::size_t>(count));
        const LineEnds::End end = LineEnds(piece).Next(0);
        // With no line end in this block, the whole block is fed to the matcher and none of it is
        // kept.
        if (end.at == std::string_view::npos) {
            if (expression_) {
                FeedExpression(piece, false);
            } else {
                longMatch_->Feed(piece);
            }
            longRead_ += piece.size();
            if (progress && !progress(longRead_)) {
                stopped_ = true;  // the line stays unfinished: nothing of it is written
                return true;
            }
            continue;
        }
        const std::size_t lineBytes = end.at + end.length;
        bool matched = false;
        if (expression_) {
            FeedExpression(piece.substr(0, lineBytes), true);
            matched = longExpressionMatched_;
            if (tooCostly_) {
                return true;  // the filter stops at the line's start
            }
        } else {
            longMatch_->Feed(piece.substr(0, lineBytes));
            matched = longMatch_->Matches();
        }
        const std::uint64_t lineEnd = longRead_ + lineBytes;
        // The type was judged from the line's first block, which holds the type column.
        lastPassed_ = longTypePasses_ && matched;
        if (lastPassed_ && sources_ != nullptr) {
            sources_->Append(sourceBase_ + *position);
        }
        // A CR that ends the block by itself may be the first half of a CR LF; the next read
        // decides.
        pendingCr_ = piece[end.at] == '\r' && end.length == 1 && lineBytes == piece.size();
        // out is flushed before a passing line is copied straight from the source. Output
        // therefore stays in file order, and the long line is never held whole in memory.
        if (lastPassed_ &&
            (!WriteOut(target, out) || !CopyRange(source, *position, lineEnd, target, buffer_))) {
            return false;
        }
        *position = lineEnd;
        longLine_ = false;
        // Block mode again; the next read starts at lineEnd.
        longMatch_.reset();
        return true;
    }
}

bool FilterPass::Run(int source, std::uint64_t* position, int target,
                     const std::function<bool(std::uint64_t)>& progress) {
    struct stat info {};
    if (fstat(source, &info) == 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // An unchanged nonzero size means no bytes were added since the last pass; a size of zero
        // is always read, and a failed fstat just skips this shortcut.
        if (size == seenSize_ && size != 0) {
            return true;  // nothing was added since the last pass
        }
        seenSize_ = size;
    }
    buffer_.resize(kReadBlock);
    std::string out;
    // The loop does not run while stopped_ or tooCostly_ is set; Run then only flushes out.
    while (!tooCostly_ && !stopped_) {
        if (longLine_) {
            if (!RunLongLine(source, position, target, out, progress)) {
                return false;
            }
            if (longLine_ || tooCostly_) {
                break;  // its end has not been written yet
            }
            continue;
        }
        const ssize_t count =
            pread(source, buffer_.data(), buffer_.size(), static_cast<off_t>(*position));
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        std::string_view text(buffer_.data(), static_cast<std::size_t>(count));
        if (pendingCr_) {
            pendingCr_ = false;
            // The LF of a CR LF split by the previous block belongs to that line. It is written
            // only if that line passed, and stepped over either way.
            if (text.front() == '\n') {
                if (lastPassed_) {
                    out += '\n';
                }
                ++*position;
                continue;
            }
        }
        const std::size_t feed = text.rfind('\n');
        const std::size_t cr = text.rfind('\r');
        if (feed == std::string_view::npos && cr == std::string_view::npos) {
            // A short block with no line end means the file ends mid-line. A full one holds a line
            // longer than the buffer, which RunLongLine takes over from here.
            if (static_cast<std::size_t>(count) < buffer_.size()) {
                break;  // an unfinished line: it waits for its end
            }
            longLine_ = true;
            longRead_ = *position;
            // The type letter lies in this first block, so it is decided now for the whole line.
            longTypePasses_ = flags_.Passes(TypeOfLine(text));
            longMatch_.emplace(pattern_);
            longExpressionMatched_ = false;
            longFirstPiece_ = true;
            longCarry_.clear();
            continue;
        }
        const std::size_t last = std::max(feed == std::string_view::npos ? 0 : feed,
                                          cr == std::string_view::npos ? 0 : cr);
        // Only whole lines are selected, and the partial line after the last line end is read
        // again next round. For a block "A", CR, LF, "B", CR, LF, "C", 6 bytes are selected and
        // the next read starts at C.
        const std::string_view complete = text.substr(0, last + 1);
        // Select gives offsets within the block; Passed adds blockStart_ to them.
        blockStart_ = *position;
        const std::size_t through = Select(complete, out);
        *position += through;
        if (through < complete.size()) {
            break;  // the expression was too costly on the line there
        }
        // A block that ends exactly in a CR may hold a CR LF cut in two. Whether that line passed
        // is kept for the LF the next block may start with.
        if (complete.size() == text.size() && text.back() == '\r') {
            pendingCr_ = true;
            lastPassed_ = Passes(complete.substr(StartOfLastLine(complete)));
        }
        // out is written once it reaches kWriteBlock, not after every block.
        if (out.size() >= kWriteBlock && !WriteOut(target, out)) {
            return false;
        }
        if (progress && !progress(*position)) {
            // A false from progress stops the loop after this block; what was already selected is
            // still written below.
            stopped_ = true;
        }
    }
    // The final flush, whose success is the result of the pass.
    return WriteOut(target, out);
}
