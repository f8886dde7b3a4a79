#include "logviewer/model/text_search.h"

#include <string>

#include "common/ignore_case.h"

namespace {

bool MatchesAt(std::string_view line, std::string_view text, std::size_t at) {
    return at + text.size() <= line.size() && EqualIgnoringCase(line.substr(at, text.size()), text);
}

}  // namespace

std::size_t FindDown(std::string_view line, std::string_view text, std::size_t from) {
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
    for (std::size_t at = line.size() - text.size() + 1; at-- > 0;) {
        if (at + text.size() < before && MatchesAt(line, text, at)) {
            return at;
        }
    }
    return std::string_view::npos;
}
