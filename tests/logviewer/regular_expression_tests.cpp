// Regular expressions in the filter, Find and the highlights: the filter
// against grep -P on a generated day, the match limit, Find both ways over a
// small file, the reasons an expression is refused, and the highlight rules
// as they are stored.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "logviewer/model/filter.h"
#include "logviewer/model/highlight_rules.h"
#include "logviewer/model/log_file.h"
#include "logviewer/model/text_finder.h"
#include "tests/support/temp_home.h"

namespace {

// A day of the collector's usual lines, LF ended (so that grep, which sees
// a CR as part of the line, reads the lines as the filter does).
std::string GeneratedDay(int lines) {
    std::mt19937 random(7);
    const char* texts[] = {
        "Connecting to pop server mail%d.example.com, account bob%d",
        "Authentication with smtp server relay%d.example.net failed: 535 5.7.8 nope %d",
        "Socket error 10061, connection to pop server pop%d.example.org refused (%d)",
        "Message %d (<%d@example.com>) relayed",
        "TLS with pop server mail%d.example.com failed: certificate refused: expired %d",
        "RCPT TO dora%d@example.com refused (550), sent to postmaster instead %d",
        "Socket error 10060 communicating with smtp server relay%d %d",
        "Gannet terminating %d %d",
    };
    std::string day;
    for (int i = 0; i < lines; ++i) {
        char text[200];
        std::snprintf(text, sizeof text, texts[random() % 8], static_cast<int>(random() % 1000),
                      static_cast<int>(random() % 100000));
        char line[300];
        std::snprintf(line, sizeof line, "gannet   %c %02d:%02d:%02d 0x%08x %s\n",
                      "IWE*!"[random() % 5], i / 3600 % 24, i / 60 % 60, i % 60,
                      static_cast<unsigned>(random()), text);
        day += line;
    }
    return day;
}

// The lines of the filtered copy, after one pass with an expression.
struct Filtered {
    std::size_t lines = 0;
    bool tooCostly = false;
};
Filtered FilterWith(const std::string& day, const std::string& expression) {
    const int source = open(day.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string copyPath = day + ".copy";
    const int copy = open(copyPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FilterPass pass(FilterFlags{}, expression, TextSyntax{true, false});
    std::uint64_t position = 0;
    EXPECT_TRUE(pass.Run(source, &position, copy));
    close(source);
    close(copy);
    const std::string copied = ReadFile(copyPath);
    return {static_cast<std::size_t>(std::count(copied.begin(), copied.end(), '\n')),
            pass.TooCostly()};
}

std::size_t GrepCount(const std::string& day, const std::string& expression) {
    std::string quoted = "'";
    for (char c : expression) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    FILE* grep = popen(("grep -P -i -c -e " + quoted + " " + day).c_str(), "r");
    std::size_t count = 0;
    EXPECT_EQ(std::fscanf(grep, "%zu", &count), 1) << expression;
    pclose(grep);
    return count;
}

TEST(RegularExpression, TheFilterKeepsWhatGrepCountsForEachExpression) {
    TempHome home;
    const std::string day = home.File("gn261212.log");
    WriteFile(day, GeneratedDay(20000));
    const char* expressions[] = {
        "^gannet   E",                         // anchor at the start
        "refused$",                            // and at the end, without the line end
        "\\bsocket error 1006[01]\\b",         // classes and word boundaries
        "authentication|certificate refused",  // alternation
        "^\\S+\\s+[!*] 1[0-2]:",               // classes at the start
        "mail(\\d)\\d*\\.example\\.com.*\\1",  // a back-reference
        "(?-i)Socket",                         // case told apart by the expression
        "pop(?=\\d+\\.example\\.org)",         // a look-ahead
        "relayed\\s*$|terminating \\d{1,2} ",  // repeats with bounds
        "[^\\x00-\\x7f]",                      // nothing: the day is ASCII
    };
    for (const char* expression : expressions) {
        const Filtered filtered = FilterWith(day, expression);
        EXPECT_FALSE(filtered.tooCostly) << expression;
        EXPECT_EQ(filtered.lines, GrepCount(day, expression)) << expression;
    }
    // Not everything and not nothing, or the table proves little.
    EXPECT_GT(GrepCount(day, expressions[0]), 1000u);
    EXPECT_LT(GrepCount(day, expressions[0]), 19000u);
}

TEST(RegularExpression, AnExpressionThatBacktracksWithoutEndStopsTheFilterAtItsLimit) {
    TempHome home;
    const std::string day = home.File("gn261212.log");
    // Only the third line makes the expression run away.
    WriteFile(day, "aaaa\nxxxaaaab\n" + std::string(40, 'a') + "!\naaa\n");
    const auto started = std::chrono::steady_clock::now();
    const Filtered filtered = FilterWith(day, "(a+)+$");
    EXPECT_TRUE(filtered.tooCostly);
    EXPECT_EQ(filtered.lines, 1u);  // the first line passed; the filter stopped at the third
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The same expression on lines that cost nothing.
    WriteFile(day, "aaaa\nbbb\n");
    EXPECT_FALSE(FilterWith(day, "(a+)+$").tooCostly);
}

TEST(RegularExpression, ALineLongerThanTheReadBlockIsMatchedInPiecesAcrossTheirBoundary) {
    TempHome home;
    const std::string day = home.File("gn261212.log");
    const std::size_t block = std::size_t{1} << 20;
    std::string longLine(3 * block, 'a');
    longLine.replace(block - 3, 6, "NEEDLE");  // across the first boundary
    longLine.back() = 'z';
    WriteFile(day, "short needle\n" + longLine + "\r\nlast\n");
    struct Case {
        const char* expression;
        std::size_t lines;
    };
    const Case cases[] = {
        {"needle", 2},  {"aneedlea", 1},  // only across the boundary
        {"^a{100}", 1},                   // the line's start
        {"z$", 1},                        // and its end, without the line end
        {"^needle", 0},                   // a piece's start is no line start
        {"a$", 0},                        // nor is its end a line end
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FilterWith(day, test.expression).lines, test.lines) << test.expression;
    }
}

TEST(RegularExpression, AnInvalidExpressionSaysWhyAndWhere) {
    struct Case {
        const char* text;
        const char* reason;
        std::size_t offset;
    };
    const Case cases[] = {
        {"(mail", "missing closing parenthesis", 5},
        {"a[b-", "missing terminating ]", 4},
        {"x{3,2}", "numbers out of order", 5},
        {"*mail", "quantifier does not follow", 0},
    };
    for (const Case& test : cases) {
        const RegularExpression expression(test.text, false);
        EXPECT_FALSE(expression.Valid()) << test.text;
        EXPECT_NE(expression.Error().find(test.reason), std::string::npos)
            << test.text << ": " << expression.Error();
        EXPECT_EQ(expression.ErrorOffset(), test.offset) << test.text;
    }
    EXPECT_TRUE(RegularExpression("mail|post", false).Valid());
}

TEST(RegularExpression, FindGoesToEachMatchDownAndUpWithItsLength) {
    TempHome home;
    const std::string path = home.File("day.log");
    WriteFile(path,
              "gannet   I 10:00:00 0x1 Connecting to pop server a\r\n"
              "gannet   E 10:00:01 0x1 Socket error 10061, refused\r\n"
              "gannet   I 10:00:02 0x1 nothing here\r\n"
              "gannet   E 10:00:03 0x1 Socket error 10060 and error 10061\r\n");
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    file.IndexNewLines();
    struct Case {
        std::size_t line;
        std::size_t column;
        bool down;
        std::size_t foundLine;
        std::size_t foundColumn;
        std::size_t length;
    };
    const std::string expression = "ERROR 1006\\d";  // 11 bytes when found
    const std::vector<Case> cases = {
        {0, 0, true, 1, 31, 11},    // "error 10061" after "Socket "
        {1, 32, true, 3, 31, 11},   // past it: the next line with one ("error 10060")
        {3, 32, true, 3, 47, 11},   // the second in the same line
        {3, 48, true, 1, 31, 11},   // round the end
        {2, 0, false, 1, 31, 11},   // up
        {0, 0, false, 3, 47, 11},   // up round the start: the last in the line first
        {3, 59, false, 3, 47, 11},  // the match must end a column before the caret
        {3, 58, false, 3, 31, 11},
    };
    for (const Case& test : cases) {
        TextFinder finder(file, expression, TextSyntax{true, false});
        ASSERT_EQ(finder.Find(test.line, test.column, test.down), TextFinder::Outcome::kFound)
            << test.line << ":" << test.column;
        EXPECT_EQ(finder.Line(), test.foundLine) << test.line << ":" << test.column;
        EXPECT_EQ(finder.Column(), test.foundColumn) << test.line << ":" << test.column;
        EXPECT_EQ(finder.Length(), test.length) << test.line << ":" << test.column;
    }
    // Match case, and an expression that matches nothing but an empty string.
    EXPECT_EQ(TextFinder(file, "SOCKET", TextSyntax{true, true}).Find(0, 0, true),
              TextFinder::Outcome::kNotFound);
    EXPECT_EQ(TextFinder(file, "q*", TextSyntax{true, false}).Find(0, 0, true),
              TextFinder::Outcome::kNotFound);
    // The match limit ends the search, on the line where it was reached.
    WriteFile(path, "short\r\n" + std::string(40, 'a') + "!\r\n");
    LogFile costly;
    ASSERT_TRUE(costly.Open(path));
    costly.IndexNewLines();
    TextFinder runaway(costly, "(a+)+$", TextSyntax{true, false});
    EXPECT_EQ(runaway.Find(0, 0, true), TextFinder::Outcome::kTooCostly);
    EXPECT_EQ(runaway.Line(), 1u);
}

TEST(RegularExpression, FindMatchesALongLineInPiecesAndAcrossTheirBoundary) {
    TempHome home;
    const std::size_t piece = TextFinder::kPiece;
    std::string longLine(3 * piece, 'a');
    longLine.replace(piece - 4, 10, "ERR 123456");   // across the first boundary
    longLine.replace(2 * piece + 50, 7, "err 789");  // inside the third piece
    const std::string path = home.File("day.log");
    WriteFile(path, "first\r\n" + longLine + "\r\n");
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    file.IndexNewLines();
    TextFinder down(file, "err \\d+", TextSyntax{true, false});
    ASSERT_EQ(down.Find(0, 0, true), TextFinder::Outcome::kFound);
    EXPECT_EQ(down.Line(), 1u);
    EXPECT_EQ(down.Column(), piece - 4);
    EXPECT_EQ(down.Length(), 10u);
    // Up, piece by piece from the end: "^" matches at the line's start only,
    // not where a piece starts.
    TextFinder up(file, "err \\d+|^aa", TextSyntax{true, false});
    ASSERT_EQ(up.Find(1, 3 * piece, false), TextFinder::Outcome::kFound);
    EXPECT_EQ(up.Column(), 2 * piece + 50);
    ASSERT_EQ(up.Find(1, 2 * piece + 50, false), TextFinder::Outcome::kFound);
    EXPECT_EQ(up.Column(), piece - 4);
    EXPECT_EQ(up.Length(), 10u);
    ASSERT_EQ(up.Find(1, piece - 4, false), TextFinder::Outcome::kFound);
    EXPECT_EQ(up.Column(), 0u);
    EXPECT_EQ(up.Length(), 2u);
}

TEST(RegularExpression, HighlightRulesAreStoredInTheirFormAndMarkTheirSpans) {
    const std::vector<HighlightRule> rules = {
        {"refused|failed", {255, 200, 200}, true},
        {"socket error \\d+\t(tab)", {1, 2, 255}, false},
    };
    const std::vector<std::string> entries = EncodeRules(rules);
    EXPECT_EQ(entries[0], "#ffc8c8\tline\trefused|failed");
    EXPECT_EQ(entries[1], "#0102ff\tmatch\tsocket error \\d+\t(tab)");
    const std::vector<HighlightRule> back = DecodeRules(entries);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(SameRule(back[0], rules[0]));
    EXPECT_TRUE(SameRule(back[1], rules[1]));
    for (const char* broken : {"", "#ffc8c8", "#ffc8c8\tline\t", "ffc8c8\tline\tx",
                               "#ffc8cg\tline\tx", "#ffc8c8\tword\tx"}) {
        EXPECT_FALSE(DecodeRule(broken)) << broken;
    }
    for (const HighlightRule& sample : SampleRules()) {
        EXPECT_TRUE(RegularExpression(sample.expression, false).Valid()) << sample.expression;
    }
    LineHighlighter highlighter;
    EXPECT_FALSE(highlighter.Add("(open", false, {0, 0, 0}, true));
    EXPECT_TRUE(highlighter.Add("refused", false, {1, 1, 1}, true));
    EXPECT_TRUE(highlighter.Add("error|10061", false, {2, 2, 2}, false));
    const std::vector<HighlightSpan> spans = highlighter.Spans("Socket Error 10061, refused");
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_TRUE(spans[0].wholeLine);
    EXPECT_EQ(spans[1].start, 7u);
    EXPECT_EQ(spans[1].end, 12u);
    EXPECT_EQ(spans[2].start, 13u);
    EXPECT_EQ(spans[2].end, 18u);
    EXPECT_EQ(QuotedForExpression("a.b*(c)"), "a\\.b\\*\\(c\\)");
}

}  // namespace
