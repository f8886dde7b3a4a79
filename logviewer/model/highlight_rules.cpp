/*
 * Turns highlight rules into one-line text entries and back, offers sample rules and a quoting
 * helper, and applies compiled rules to lines. An entry is the colour as "#rrggbb", a tab, "line"
 * or "match", a tab, then the expression; DecodeRule reads back what EncodeRule writes, provided
 * the expression is not empty. LineHighlighter::Add compiles each expression once, and Spans then
 * runs every rule over a line in the order added and concatenates their matches.
 */
#include "logviewer/model/highlight_rules.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr std::string_view kWholeLine = "line";
constexpr std::string_view kMatchOnly = "match";

// The value of one hexadecimal digit in either case; -1 for any other character, which ParseColour
// takes as a bad colour.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Only '#' followed by exactly six hex digits is accepted, read in pairs as red, green and blue:
// "#1a2B3c" gives 0x1a=26, 0x2B=43 and 0x3c=60.
std::optional<Rgb> ParseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint8_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(text[static_cast<std::size_t>(1 + 2 * i)]);
        const int low = HexDigit(text[static_cast<std::size_t>(2 + 2 * i)]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        parts[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

}  // namespace

bool SameRule(const HighlightRule& a, const HighlightRule& b) {
    return a.expression == b.expression && a.wholeLine == b.wholeLine &&
           a.colour.red == b.colour.red && a.colour.green == b.colour.green &&
           a.colour.blue == b.colour.blue;
}

std::string EncodeRule(const HighlightRule& rule) {
    // Eight bytes hold '#', six hex digits and the terminator, as long as each component is at
    // most 255.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", rule.colour.red, rule.colour.green,
                  rule.colour.blue);
    return std::string(colour) + '\t' + std::string(rule.wholeLine ? kWholeLine : kMatchOnly) +
           '\t' + rule.expression;
}

// Only the first two tabs split the entry, so tabs inside the expression survive:
// "#ff0000\tmatch\ta\tb" yields red, wholeLine false and the expression "a\tb".
std::optional<HighlightRule> DecodeRule(std::string_view entry) {
    const std::size_t first = entry.find('\t');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = entry.find('\t', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<Rgb> colour = ParseColour(entry.substr(0, first));
    const std::string_view scope = entry.substr(first + 1, second - first - 1);
    // A bad colour, a scope other than the two words, or nothing after the second tab rejects the
    // whole entry.
    if (!colour || (scope != kWholeLine && scope != kMatchOnly) || second + 1 == entry.size()) {
        return std::nullopt;
    }
    return HighlightRule{std::string(entry.substr(second + 1)), *colour, scope == kWholeLine};
}

std::vector<std::string> EncodeRules(const std::vector<HighlightRule>& rules) {
    std::vector<std::string> entries;
    for (const HighlightRule& rule : rules) {
        entries.push_back(EncodeRule(rule));
    }
    return entries;
}

// Malformed entries are dropped without notice, so the result may be shorter than entries.
std::vector<HighlightRule> DecodeRules(const std::vector<std::string>& entries) {
    std::vector<HighlightRule> rules;
    for (const std::string& entry : entries) {
        if (std::optional<HighlightRule> rule = DecodeRule(entry)) {
            rules.push_back(std::move(*rule));
        }
    }
    return rules;
}

// The three whole-line rules come first and the word rule comes last, so its colour is drawn over
// theirs where both apply.
std::vector<HighlightRule> SampleRules() {
    return {
        // "Authentication with smtp server %s failed", a POP3 "-ERR [AUTH] ..."
        {R"(authentication\b.*\bfailed|-ERR \[AUTH\])", {255, 200, 200}, true},
        // Socket errors 10061 (connection refused) and 10060 (timed out).
        {R"(socket error 1006[01]\b|connection refused|timed out)", {255, 224, 176}, true},
        // "TLS with pop server %s failed: ...", "certificate refused: ..."
        {R"(TLS with .* failed|certificate refused|STLS not offered|STARTTLS refused)",
         {232, 208, 255},
         true},
        // The words themselves, wherever else they stand.
        {R"(\b(?:refused|failed|not accepted)\b)", {255, 255, 128}, false},
    };
}

// Every ASCII character that is not a letter or digit gets a backslash in front, so "a.b" becomes
// "a\.b"; bytes from 0x80 up, such as the parts of UTF-8 characters, pass unchanged.
std::string QuotedForExpression(std::string_view text) {
    std::string quoted;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

bool LineHighlighter::Add(std::string_view expression, bool matchCase, Rgb colour, bool wholeLine) {
    auto compiled = std::make_unique<RegularExpression>(expression, matchCase);
    // The expression is compiled before the emptiness test; a compile failure or an empty text
    // leaves rules_ untouched.
    if (!compiled->Valid() || expression.empty()) {
        return false;
    }
    rules_.push_back(Compiled{std::move(compiled), colour, wholeLine});
    return true;
}

std::vector<HighlightSpan> LineHighlighter::Spans(std::string_view line) const {
    std::vector<HighlightSpan> spans;
    for (const Compiled& rule : rules_) {
        RegularExpression::Options options;
        // Match-only rules refuse empty matches, so each match ends past from and setting from =
        // end always moves forward, which ends the loop.
        options.notEmpty = !rule.wholeLine;
        std::vector<HighlightSpan> found;
        std::size_t from = 0;
        // from may equal line.size() so that a match at the very end is still tried; at most
        // kMostMatches are kept per rule.
        while (from <= line.size() && found.size() < kMostMatches) {
            std::size_t start = 0;
            std::size_t end = 0;
            const RegularExpression::Result result =
                rule.expression->Search(line, from, &start, &end, options);
            // A too-costly search discards this rule's matches for the line, including those
            // already found, while the spans of other rules stay.
            if (result == RegularExpression::Result::kTooCostly) {
                found.clear();
                break;
            }
            if (result == RegularExpression::Result::kNoMatch) {
                break;
            }
            found.push_back(HighlightSpan{start, end, rule.colour, rule.wholeLine});
            // A whole-line rule needs only one hit to colour the row.
            if (rule.wholeLine) {
                break;
            }
            from = end;
        }
        spans.insert(spans.end(), found.begin(), found.end());
    }
    return spans;
}
