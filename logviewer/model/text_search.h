#pragma once

#include <cstddef>
#include <string_view>

// Plain text search within one line, case ignored (the Find commands).
// Down: the first occurrence starting at or after column `from`. Up: the
// last occurrence that ends at least one column before column `before`, so
// that the match the caret stands behind is passed over. npos when none.
std::size_t FindDown(std::string_view line, std::string_view text, std::size_t from);
std::size_t FindUp(std::string_view line, std::string_view text, std::size_t before);
