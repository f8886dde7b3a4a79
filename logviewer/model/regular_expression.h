#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// How Find and the filter read their text: the viewer's own patterns (the
// default), or a Perl-compatible regular expression, case ignored unless
// matchCase.
struct TextSyntax {
    bool expression = false;
    bool matchCase = false;
    bool operator==(const TextSyntax&) const = default;
};

// A Perl-compatible regular expression over the bytes of a line, compiled
// once (with the JIT where the machine has one) and matched many times.
// Every match runs under a match limit, so an expression that backtracks
// without end gives up with kTooCostly instead of hanging the window.
class RegularExpression {
  public:
    // Compiled at once: Valid() says whether the text is an expression.
    RegularExpression(std::string_view text, bool matchCase);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    bool Valid() const { return code_ != nullptr; }
    // Why it is not valid, in PCRE2's words, and the offset in the text
    // where compiling stopped.
    const std::string& Error() const { return error_; }
    std::size_t ErrorOffset() const { return errorOffset_; }
    // "missing closing parenthesis at offset 4": what a dialog shows.
    std::string Complaint() const;

    enum class Result { kMatch, kNoMatch, kTooCostly };
    struct Options {
        bool notEmpty = false;  // an empty match does not count (Find, highlights)
        bool notBol = false;    // the subject does not start a line: '^' fails there
        bool notEol = false;    // nor does it end one: '$' fails at its end
    };
    // The first match in subject starting at or after from (lookbehinds see
    // the bytes before it); its bytes are [*start, *end).
    Result Search(std::string_view subject, std::size_t from, std::size_t* start, std::size_t* end,
                  Options options) const;
    Result Search(std::string_view subject, std::size_t from = 0) const {
        std::size_t start = 0;
        std::size_t end = 0;
        return Search(subject, from, &start, &end, Options{});
    }

    // The backtracking a single match may take before it gives up.
    static constexpr std::uint32_t kMatchLimit = 5'000'000;

  private:
    struct Parts;
    void* code_ = nullptr;  // pcre2_code_8, kept out of the header
    std::unique_ptr<Parts> parts_;
    std::string error_;
    std::size_t errorOffset_ = 0;
};

// The message of the status area when the match limit was reached.
inline constexpr const char* kTooCostlyMessage =
    "The expression is too costly (it reached the match limit)";
