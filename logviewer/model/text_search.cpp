/*
 * Searches one line for plain text, ignoring case, or for an expression, forward from a column or
 * backward to a limit. The expression searches never return an empty match. The backward one is
 * built from repeated forward searches, so both see the same matches.
 */
#include "logviewer/model/text_search.h"

#include <string>

#include "common/ignore_case.h"

namespace {

// The bound is checked first, so substr always gets the full text.size() bytes.
bool MatchesAt(std::string_view line, std::string_view text, std::size_t at) {
    return at + text.size() <= line.size() && EqualIgnoringCase(line.substr(at, text.size()), text);
}

}  // namespace

std::size_t FindDown(std::string_view line, std::string_view text, std::size_t from) {
    // An empty text would match at every column, so it finds nothing.
    if (text.empty()) {
        return std::string_view::npos;
    }
    for (std::size_t at = from; at + text.size() <= line.size(); ++at) {
        if (MatchesAt(line, text, at)) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::size_t FindUp(std::string_view line, std::string_view text, std::size_t before) {
    if (text.empty() || text.size() > line.size()) {
        return std::string_view::npos;
    }
    // The loop runs from the last start that fits down to 0, so the first hit is the last
    // occurrence. With before 5 and a 2-byte text, starts up to 2 are allowed, so a match ends at
    // byte 4 at the latest.
    for (std::size_t at = line.size() - text.size() + 1; at-- > 0;) {
        if (at + text.size() < before && MatchesAt(line, text, at)) {
            return at;
        }
    }
    return std::string_view::npos;
}

ExpressionHit FindDown(const RegularExpression& expression, std::string_view line, std::size_t from,
                       RegularExpression::Options options) {
    ExpressionHit hit;
    // Forced on so that an expression such as a* never gives an empty hit, which also keeps FindUp
    // moving forward.
    options.notEmpty = true;
    std::size_t start = 0;
    std::size_t end = 0;
    switch (expression.Search(line, from, &start, &end, options)) {
        case RegularExpression::Result::kMatch:
            hit.start = start;
            hit.end = end;
            break;
        case RegularExpression::Result::kNoMatch:
            break;
        case RegularExpression::Result::kTooCostly:
            hit.tooCostly = true;
            break;
    }
    return hit;
}

ExpressionHit FindUp(const RegularExpression& expression, std::string_view line, std::size_t before,
                     RegularExpression::Options options) {
    // A match must end at least one column before the caret: only the bytes
    // before that are searched, and they do not end the line.
    ExpressionHit last;
    if (before == 0) {
        return last;
    }
    // With before 10, only the bytes [0, 9) are kept, and notEol stops $ from matching at that
    // cut.
    if (before - 1 < line.size()) {
        line = line.substr(0, before - 1);
        options.notEol = true;
    }
    for (std::size_t from = 0; from <= line.size();) {
        const ExpressionHit hit = FindDown(expression, line, from, options);
        if (hit.tooCostly) {
            return hit;
        }
        if (hit.start == std::string_view::npos) {
            break;
        }
        last = hit;
        // The next search starts at this match's end, so matches are taken left to right without
        // overlap and the last one is kept.
        from = hit.end;
    }
    return last;
}
