// The wildcard matcher, one element at a time.
#include <gtest/gtest.h>

#include "collector/relay/match_pattern.h"

namespace {

struct MatchCase {
    const char* subject;
    const char* pattern;
    bool matches;
};

TEST(MatchPattern, EachElementAsSpecified) {
    const std::vector<MatchCase> cases = {
        // anchoring and case
        {"ann@example.com", "ANN@EXAMPLE.COM", true},
        {"ann@example.com.evil", "*@example.com", false},
        {"ann@example.com", "*@example.co", false},
        {"", "", true},
        {"a", "", false},
        // "*" last and inside
        {"anything at all", "*", true},
        {"", "*", true},
        {"ann@example.com", "*@*.*", true},
        {"ann@examplecom", "*@*.*", false},
        {"@.", "*@*.*", true},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"ac", "a*b", false},
        // "?" and its early success at the subject's end
        {"abc", "a?c", true},
        {"ab", "ab?", true},
        {"ab", "ab???", true},
        {"abcd", "a?c", false},
        // sets: ranges, negation, exact case, unterminated
        {"b7", "[a-c][0-9]", true},
        {"B7", "[a-c][0-9]", false},
        {"d", "[a-c]", false},
        {"d", "[^a-c]", true},
        {"b", "[^a-c]", false},
        {"-", "[a-]", true},
        {"x", "[xyz", true},
        {"", "[a]", false},
        // escapes
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"a?", "a\\?", true},
        {"a\\", "a\\", true},
        {"[", "\\[", true},
    };
    for (const MatchCase& test : cases) {
        EXPECT_EQ(MatchPattern(test.subject, test.pattern), test.matches)
            << '"' << test.subject << "\" against \"" << test.pattern << '"';
    }
}

// Many stars against a long subject that almost matches: without
// remembering the positions already tried this would not end in years.
TEST(MatchPattern, ManyStarsOnALongSubjectEnd) {
    const std::string subject(5000, 'a');
    EXPECT_FALSE(MatchPattern(subject, "*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchPattern(subject + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(MatchPattern, ReportsWhereTheLastStarStood) {
    std::size_t position = 0;
    std::string line = "Received: from a by b for <ann@example.com>; Mon, 1 Jan 2024";
    ASSERT_TRUE(MatchPattern(line, "Received: * for *", &position));
    EXPECT_EQ(line.substr(position), "<ann@example.com>; Mon, 1 Jan 2024");
    std::string twice = "Received: x for y for z";
    ASSERT_TRUE(MatchPattern(twice, "received: * FOR *", &position));
    EXPECT_EQ(twice.substr(position), "y for z");  // after the first " for "
    EXPECT_FALSE(MatchPattern("Received: from a by b", "Received: * for *"));
}

}  // namespace
