// The wildcard matcher on any subject and pattern (separated by the first
// zero byte): it ends, and the reported position lies within the subject.
#include <string_view>

#include "collector/relay/match_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t zero = input.find('\0');
    std::string_view subject = input.substr(0, zero);
    std::string_view pattern = zero == std::string_view::npos ? "*@*.*" : input.substr(zero + 1);
    std::size_t position = 0;
    if (MatchPattern(subject, pattern, &position) && position > subject.size()) {
        __builtin_trap();
    }
    return 0;
}
