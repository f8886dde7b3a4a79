#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logviewer/model/event_type.h"
#include "logviewer/model/regular_expression.h"

// The user's own highlight: the lines (or only the text) an expression
// matches get a background colour, over the type colours. Case is ignored
// unless the expression says otherwise ("(?-i)").
struct HighlightRule {
    std::string expression;
    Rgb colour{255, 255, 0};
    bool wholeLine = true;
};
bool SameRule(const HighlightRule& a, const HighlightRule& b);

// A rule as one entry of the HighlightRules list: "#rrggbb", a tab, "line"
// or "match", a tab, the expression (which may hold tabs itself).
std::string EncodeRule(const HighlightRule& rule);
// Nothing for an entry not in that form.
std::optional<HighlightRule> DecodeRule(std::string_view entry);
std::vector<std::string> EncodeRules(const std::vector<HighlightRule>& rules);
// The entries in that form; the others are left out.
std::vector<HighlightRule> DecodeRules(const std::vector<std::string>& entries);

// Rules for the collector's common failures: a refused log-in, a server
// that refused the connection or did not answer, a failed TLS handshake.
std::vector<HighlightRule> SampleRules();

// A text as an expression that matches exactly that text.
std::string QuotedForExpression(std::string_view text);

// What of a line is drawn on a colour: bytes [start, end), or the whole row.
struct HighlightSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    Rgb colour{0, 0, 0};
    bool wholeLine = false;
};

// Expressions compiled once and applied to the lines drawn.
class LineHighlighter {
  public:
    // False (and nothing added) when the expression is not valid.
    bool Add(std::string_view expression, bool matchCase, Rgb colour, bool wholeLine);
    bool Empty() const { return rules_.empty(); }

    // The spans of a line's bytes (without its line end), in the order the
    // rules were added: a later one is drawn over an earlier one. A rule
    // that reaches its match limit on the line adds nothing for it.
    std::vector<HighlightSpan> Spans(std::string_view line) const;

    // Matches of one rule in one line that are drawn at most.
    static constexpr std::size_t kMostMatches = 1000;

  private:
    struct Compiled {
        std::unique_ptr<RegularExpression> expression;
        Rgb colour;
        bool wholeLine;
    };
    std::vector<Compiled> rules_;
};
