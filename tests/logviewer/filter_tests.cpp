// The filter: type boxes, the text pattern, and whole passes over files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "logviewer/model/filter.h"
#include "tests/support/temp_home.h"

namespace {

std::string Line(const char* name, char type, const std::string& time, const std::string& text) {
    char line[512];
    std::snprintf(line, sizeof line, "%-9s%c %s 0x000001a4 %s\r\n", name, type, time.c_str(),
                  text.c_str());
    return line;
}

TEST(Filter, TheTypeLetterStandsAtColumnNineInBothLayouts) {
    EXPECT_EQ(TypeOfLine("gannet   W 09:15:02 0x1 x\r\n"), EventType::kWarning);
    EXPECT_EQ(TypeOfLine("tideview W 09:15:02 0x1 x\r\n"), EventType::kWarning);
    EXPECT_EQ(TypeOfLine("harborsrvW 09:15:02 0x1 x\r\n"), EventType::kWarning);
    EXPECT_EQ(TypeOfLine("short"), EventType::kNone);
    EXPECT_EQ(TypeOfLine("gannet   D 09:15:02"), EventType::kNone);
}

struct PatternCase {
    const char* text;
    std::string line;
    bool matches;
};

TEST(Filter, ThePatternMatchesWordsWildcardsSetsAndItsInversion) {
    const std::string error = Line("gannet", 'E', "10:04:59", "Socket ERROR 10060");
    const std::string info = Line("gannet", 'I', "11:04:59", "Gannet terminating");
    const std::vector<PatternCase> cases = {
        {"error", error, true},
        {"error", info, false},
        {"!error", error, false},
        {"!error", info, true},
        {"*10:0?:*", error, true},
        {"*10:0?:*", info, false},
        {"[0-9]0060", error, true},
        {"Socket?ERR", error, true},
        {"socket\\?err", error, false},
        {"socket[ ]error", error, true},
        {"[^ ]ERROR", error, false},
        {"gannet*terminat", info, true},
        {"", info, true},
        {"*", info, true},
    };
    for (const PatternCase& test : cases) {
        EXPECT_EQ(FilterPattern(test.text).Matches(test.line), test.matches)
            << test.text << " on " << test.line;
    }
    // '?' is no line end: a pattern cannot reach across one.
    EXPECT_FALSE(FilterPattern("terminating?").Matches("x terminating\r\n"));
    EXPECT_EQ(FilterPattern("Word").PlainWord(), std::optional<std::string>("word"));
    EXPECT_EQ(FilterPattern("!word").PlainWord(), std::nullopt);
    EXPECT_EQ(FilterPattern("wo?d").PlainWord(), std::nullopt);
}

TEST(Filter, WithAllOffOnlyTheChosenTypesAndLinesOfNoTypeRemain) {
    FilterFlags flags;
    flags.all = false;
    flags.info = flags.error = flags.io = flags.system = false;
    EXPECT_TRUE(flags.Restricts());
    EXPECT_TRUE(flags.Passes(EventType::kWarning));
    EXPECT_FALSE(flags.Passes(EventType::kInfo));
    EXPECT_TRUE(flags.Passes(TypeOfLine("tideview S 09:15:02")));
    for (char letter : {'<', '>', 'D', '~', 'S'}) {
        EXPECT_TRUE(flags.Passes(TypeOfLine(Line("gannet", letter, "09:00:00", "x"))));
    }
    FilterFlags everything;
    everything.all = false;
    EXPECT_FALSE(FilterActive(everything, ""));
    EXPECT_TRUE(FilterActive(everything, "x"));
}

// The fast path of a plain word must give what the pattern gives.
TEST(Filter, APassKeepsWholeLinesAndThePlainWordPathAgreesWithThePattern) {
    TempHome home;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += Line("gannet", "IWE*!D"[i % 6], "10:00:0" + std::to_string(i % 10),
                     i % 7 == 0 ? "Mail from Dora" : "nothing here");
    }
    text += std::string(3 << 20, 'a') + " dora at the end of a very long line\r\n";
    text += "an unfinished line with dora";
    const std::string source = home.File("day.log");
    WriteFile(source, text);
    auto run = [&](const FilterFlags& flags, const std::string& filter, std::uint64_t* position) {
        const std::string target = home.File("out");
        int in = open(source.c_str(), O_RDONLY);
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(FilterPass(flags, filter).Run(in, position, out));
        close(in);
        close(out);
        return ReadFile(target);
    };
    std::uint64_t position = 0;
    const std::string byWord = run(FilterFlags{}, "DORA", &position);
    EXPECT_EQ(position, text.rfind('\n') + 1);  // the unfinished line waits
    position = 0;
    std::string expected;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = text.substr(start, end + 1 - start);
        if (FilterPattern("DORA").Matches(line)) {
            expected += line;
        }
    }
    EXPECT_EQ(byWord, expected);
    EXPECT_EQ(run(FilterFlags{}, "*dora*", &position), expected);  // the pattern's own path
    EXPECT_EQ(std::count(byWord.begin(), byWord.end(), '\n'), 430);

    // Every way through a pass (the search for a required text, with or
    // without a type test, and the plain pattern) keeps what the line-by-line
    // tests keep.
    FilterFlags warningsOnly;
    warningsOnly.all = warningsOnly.info = warningsOnly.error = warningsOnly.io =
        warningsOnly.system = false;
    for (const FilterFlags& flags : {FilterFlags{}, warningsOnly}) {
        for (const char* filter : {"dora", "*10:00:0?*", "!dora", "[dm]ora", "*"}) {
            std::string reference;
            for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                std::string line = text.substr(start, end + 1 - start);
                if (flags.Passes(TypeOfLine(line)) && FilterPattern(filter).Matches(line)) {
                    reference += line;
                }
            }
            position = 0;
            EXPECT_EQ(run(flags, filter, &position), reference) << filter << " " << flags.all;
        }
    }
}

}  // namespace
