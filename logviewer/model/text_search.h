#pragma once

#include <cstddef>
#include <string_view>

#include "logviewer/model/regular_expression.h"

// Plain text search within one line, case ignored (the Find commands).
// Down: the first occurrence starting at or after column `from`. Up: the
// last occurrence that ends at least one column before column `before`, so
// that the match the caret stands behind is passed over. npos when none.
std::size_t FindDown(std::string_view line, std::string_view text, std::size_t from);
std::size_t FindUp(std::string_view line, std::string_view text, std::size_t before);

// The same with an expression, over a line or a piece of one (options say
// which ends of a line it holds): a non-empty match, its bytes [start, end).
// Up finds the last of the matches taken one after another from the left.
struct ExpressionHit {
    std::size_t start = std::string_view::npos;
    std::size_t end = 0;
    bool tooCostly = false;  // the match limit was reached: nothing more known
};
ExpressionHit FindDown(const RegularExpression& expression, std::string_view line, std::size_t from,
                       RegularExpression::Options options = {});
ExpressionHit FindUp(const RegularExpression& expression, std::string_view line, std::size_t before,
                     RegularExpression::Options options = {});
