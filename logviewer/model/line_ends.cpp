/*
 * Finds line ends by remembering, for CR and for LF separately, the last memchr hit and where that
 * search began, so stepping forward with Next rescans a byte kind only once it is past its cached
 * hit.
 */
#include "logviewer/model/line_ends.h"

#include <algorithm>
#include <cstring>

std::size_t LineEnds::Find(char byte, std::size_t from, std::size_t& cache) {
    std::size_t& searchedFrom = byte == '\r' ? crFrom_ : lfFrom_;
    // The cache still answers when its search began at or before from and its hit, if any, is not
    // before from.
    if (searchedFrom != std::string_view::npos && from >= searchedFrom &&
        (cache == std::string_view::npos || cache >= from)) {
        return cache;  // nothing of this kind lies between from and the cached hit
    }
    searchedFrom = from;
    const void* found =
        from < text_.size() ? std::memchr(text_.data() + from, byte, text_.size() - from) : nullptr;
    cache = found == nullptr
                ? std::string_view::npos
                : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    return cache;
}

LineEnds::End LineEnds::Next(std::size_t from) {
    const std::size_t cr = Find('\r', from, nextCr_);
    const std::size_t lf = Find('\n', from, nextLf_);
    if (cr == std::string_view::npos && lf == std::string_view::npos) {
        return {std::string_view::npos, 0};
    }
    if (lf < cr) {
        return {lf, 1};
    }
    // In "a\r\nb" from 0, cr is 1 and lf is 2, so the result is {1, 2}.
    return {cr, cr + 1 == lf ? std::size_t{2} : std::size_t{1}};
}
