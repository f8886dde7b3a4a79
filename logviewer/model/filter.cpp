#include "logviewer/model/filter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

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
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

bool WriteAll(int target, std::string& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t count = write(target, out.data() + done, out.size() - done);
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    out.clear();
    return true;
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
    return true;
}

bool FilterFlags::Restricts() const {
    return !all && !(info && warning && error && io && system);
}

bool FilterActive(const FilterFlags& flags, std::string_view text) {
    return !text.empty() || flags.Restricts();
}

FilterPattern::FilterPattern(std::string_view text) {
    if (text.empty()) {
        return;
    }
    empty_ = false;
    if (text[0] == '!') {
        inverted_ = true;
        text.remove_prefix(1);
    }
    if (!inverted_ && std::none_of(text.begin(), text.end(), IsWildcard)) {
        std::string word;
        std::transform(text.begin(), text.end(), std::back_inserter(word), Lower);
        plainWord_ = word;
    }
    std::string pattern(text);
    if (pattern.empty() || pattern.front() != '*') {
        pattern.insert(pattern.begin(), '*');
    }
    if (pattern.back() != '*' || pattern.size() == 1) {
        pattern += '*';
    }
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        Element element{};
        const char c = pattern[p];
        if (c == '*') {
            element.kind = Element::kStar;
        } else if (c == '?') {
            element.kind = Element::kAny;
        } else if (c == '[') {
            element.kind = Element::kSet;
            bool negated = p + 1 < pattern.size() && pattern[p + 1] == '^';
            p += negated ? 2 : 1;
            for (; p < pattern.size() && pattern[p] != ']'; ++p) {
                unsigned char low = static_cast<unsigned char>(pattern[p]);
                unsigned char high = low;
                if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
                    high = static_cast<unsigned char>(pattern[p + 2]);
                    p += 2;
                }
                for (unsigned member = low; member <= high; ++member) {
                    element.set.set(member);
                }
            }
            if (negated) {
                element.set.flip();
            }
        } else {
            element.kind = Element::kLiteral;
            element.literal = Lower(c == '\\' && p + 1 < pattern.size() ? pattern[++p] : c);
        }
        elements_.push_back(element);
    }
}

bool FilterPattern::MatchesElement(const Element& element, char c) const {
    switch (element.kind) {
        case Element::kAny:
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

// Every element but '*' takes exactly one character, so the classic greedy
// match with one remembered star is exact and linear in practice.
bool FilterPattern::Matches(std::string_view line) const {
    if (empty_) {
        return true;
    }
    std::size_t s = 0;
    std::size_t p = 0;
    std::size_t starP = std::string::npos;
    std::size_t starS = 0;
    bool matched = false;
    for (;;) {
        if (p < elements_.size() && elements_[p].kind == Element::kStar) {
            starP = p++;
            starS = s;
            continue;
        }
        if (s == line.size()) {
            matched = p == elements_.size();
            break;
        }
        if (p < elements_.size() && MatchesElement(elements_[p], line[s])) {
            ++p;
            ++s;
            continue;
        }
        if (starP == std::string::npos) {
            break;
        }
        p = starP + 1;
        s = ++starS;
    }
    return matched != inverted_;
}

WordSearch::WordSearch(std::string_view lowerWord) : word_(lowerWord) {
    std::fill(std::begin(skip_), std::end(skip_), word_.size());
    for (std::size_t i = 0; i + 1 < word_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word_[i]);
        const std::size_t distance = word_.size() - 1 - i;
        skip_[c] = distance;
        if (c >= 'a' && c <= 'z') {
            skip_[c - 'a' + 'A'] = distance;
        }
    }
}

std::size_t WordSearch::Find(std::string_view text) const {
    const std::size_t length = word_.size();
    if (length == 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* word = reinterpret_cast<const unsigned char*>(word_.data());
    const unsigned char last = word[length - 1];
    for (std::size_t at = 0; at + length <= text.size();) {
        const unsigned char end = bytes[at + length - 1];
        if (kFolded[end] == last) {
            std::size_t i = 0;
            while (i + 1 < length && kFolded[bytes[at + i]] == word[i]) {
                ++i;
            }
            if (i + 1 == length) {
                return at;
            }
        }
        at += skip_[end];
    }
    return std::string_view::npos;
}

std::string FilterPattern::RequiredText() const {
    std::string longest;
    std::string run;
    if (inverted_) {
        return longest;
    }
    for (const Element& element : elements_) {
        if (element.kind == Element::kLiteral) {
            run += element.literal;
        } else {
            run.clear();
        }
        if (run.size() > longest.size()) {
            longest = run;
        }
    }
    return longest;
}

FilterPass::FilterPass(const FilterFlags& flags, std::string_view text)
    : flags_(flags), pattern_(text) {
    const std::string required = pattern_.RequiredText();
    if (!required.empty()) {
        word_.emplace(required);
        verify_ = !(pattern_.PlainWord() && !flags_.Restricts());
    }
}

bool FilterPass::Passes(std::string_view line) const {
    return flags_.Passes(TypeOfLine(line)) && pattern_.Matches(line);
}

void FilterPass::Select(std::string_view text, std::string& out) const {
    if (word_) {
        SelectAroundWord(text, out);
        return;
    }
    while (!text.empty()) {
        std::size_t end = text.find('\n') + 1;
        std::string_view line = text.substr(0, end);
        if (Passes(line)) {
            out.append(line);
        }
        text.remove_prefix(end);
    }
}

// Searches the whole block for the required text and tests only the lines
// around its hits: the lines without it are passed over at the speed of the
// search.
void FilterPass::SelectAroundWord(std::string_view text, std::string& out) const {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t hit = word_->Find(text.substr(from));
        if (hit == std::string_view::npos) {
            return;
        }
        hit += from;
        std::size_t start = text.rfind('\n', hit);
        start = start == std::string_view::npos || start < from ? from : start + 1;
        std::size_t end = text.find('\n', hit) + 1;
        std::string_view line = text.substr(start, end - start);
        if (!verify_ || Passes(line)) {
            out.append(line);
        }
        from = end;
    }
}

bool FilterPass::Run(int source, std::uint64_t* position, int target,
                     const std::function<void(std::uint64_t)>& progress) {
    std::vector<char> buffer(kReadBlock);
    std::size_t held = 0;  // an incomplete line carried to the next read
    std::string out;
    for (;;) {
        if (held == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // one line longer than the buffer
        }
        ssize_t count = pread(source, buffer.data() + held, buffer.size() - held,
                              static_cast<off_t>(*position + held));
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        held += static_cast<std::size_t>(count);
        std::string_view text(buffer.data(), held);
        std::size_t lastFeed = text.rfind('\n');
        if (lastFeed == std::string_view::npos) {
            continue;
        }
        Select(text.substr(0, lastFeed + 1), out);
        *position += lastFeed + 1;
        held -= lastFeed + 1;
        std::memmove(buffer.data(), buffer.data() + lastFeed + 1, held);
        if (out.size() >= kWriteBlock && !WriteAll(target, out)) {
            return false;
        }
        if (progress) {
            progress(*position);
        }
    }
    return WriteAll(target, out);
}
