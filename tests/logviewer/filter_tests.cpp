// The filter: type boxes, the text pattern, and whole passes over files.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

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

// The day file read and the copy written by the passes of one test.
struct PassFiles {
    PassFiles(const std::string& source, const std::string& target)
        : in(open(source.c_str(), O_RDONLY)),
          out(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~PassFiles() {
        close(in);
        close(out);
    }
    int in;
    int out;
};

// A line far longer than the read block is tested in pieces: a match that
// reaches across the boundary of two pieces is found, and a passing line is
// copied whole.
TEST(Filter, ALineLongerThanTheBlockIsTestedInPiecesAcrossTheirBoundaries) {
    TempHome home;
    const std::size_t block = 1 << 20;
    // "dora" and "at 5" straddle the first and the second boundary.
    std::string longLine = Line("gannet", 'E', "10:00:00", "");
    longLine.resize(longLine.size() - 2);  // its CR LF comes at the end
    longLine.resize(block - 2, 'a');
    longLine += "dora";
    longLine.resize(2 * block - 1, 'b');
    longLine += "at 5";
    longLine.resize(3 * block + 17, 'c');
    longLine += "\r\n";
    const std::string before = Line("gannet", 'I', "10:00:01", "dora short");
    const std::string text = before + longLine + Line("gannet", 'W', "10:00:02", "after");
    const std::string source = home.File("day.log");
    WriteFile(source, text);
    struct Case {
        const char* filter;
        bool longPasses;
    };
    const std::vector<Case> cases = {
        {"dora", true},           {"*a?dora*b?at?5*", true}, {"!dora", false},     {"doraX", false},
        {"*[d]ora*at 5*c", true}, {"at 6", false},           {"*10:00:00*", true}, {"!at 6", true},
    };
    for (const Case& test : cases) {
        std::string expected;
        for (const std::string& line : {before, longLine}) {
            if (line == longLine ? test.longPasses : FilterPattern(test.filter).Matches(line)) {
                expected += line;
            }
        }
        const std::string after = Line("gannet", 'W', "10:00:02", "after");
        if (FilterPattern(test.filter).Matches(after)) {
            expected += after;
        }
        EXPECT_EQ(FilterPattern(test.filter).Matches(longLine), test.longPasses) << test.filter;
        std::uint64_t position = 0;
        {
            PassFiles files(source, home.File("out"));
            EXPECT_TRUE(FilterPass(FilterFlags{}, test.filter).Run(files.in, &position, files.out));
        }
        EXPECT_EQ(position, text.size());
        EXPECT_TRUE(ReadFile(home.File("out")) == expected) << test.filter;
    }
    // Errors only: the long line's type is read from its first piece.
    FilterFlags errorsOnly{false, false, false, true, false, false};
    std::uint64_t position = 0;
    {
        PassFiles files(source, home.File("out"));
        EXPECT_TRUE(FilterPass(errorsOnly, "").Run(files.in, &position, files.out));
    }
    EXPECT_TRUE(ReadFile(home.File("out")) == longLine);
}

// An unfinished long last line is not read again by the next pass: its test
// goes on where the last pass stopped. (The first piece is overwritten after
// the first pass; a pass that read it again would no longer find the word.)
TEST(Filter, AnUnfinishedLongLineIsNotReadAgainByTheNextPass) {
    TempHome home;
    const std::string source = home.File("day.log");
    std::string start = Line("gannet", 'I', "10:00:00", "dora");
    start.pop_back();
    start.pop_back();
    start.resize(3 << 20, 'x');
    WriteFile(source, start);
    FilterPass pass(FilterFlags{}, "dora");
    std::uint64_t position = 0;
    {
        PassFiles files(source, home.File("out"));
        EXPECT_TRUE(pass.Run(files.in, &position, files.out));
        EXPECT_EQ(position, 0u);
        EXPECT_TRUE(pass.Run(files.in, &position, files.out));  // nothing new: nothing read
        int writer = open(source.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(writer, "ZZZZ", 4, 31), 4);
        ASSERT_EQ(pwrite(writer, "\r\n", 2, static_cast<off_t>(start.size())), 2);
        close(writer);
        EXPECT_TRUE(pass.Run(files.in, &position, files.out));
    }
    EXPECT_EQ(position, start.size() + 2);
    EXPECT_EQ(ReadFile(home.File("out")).size(), start.size() + 2);
}

// Lines ended by CR alone, LF alone or CR LF; a CR LF split between two
// passes is one line end, and goes into the copy whole.
TEST(Filter, EveryKindOfLineEndEndsALine) {
    TempHome home;
    const std::string source = home.File("day.log");
    WriteFile(source, "keep 1\rdrop 2\rkeep 3\ndrop 4\r\nkeep 5\r");
    FilterPass pass(FilterFlags{}, "keep");
    PassFiles files(source, home.File("out"));
    std::uint64_t position = 0;
    EXPECT_TRUE(pass.Run(files.in, &position, files.out));
    EXPECT_EQ(ReadFile(home.File("out")), "keep 1\rkeep 3\nkeep 5\r");
    std::ofstream(source, std::ios::binary | std::ios::app) << "\nkeep 6\r\n";
    EXPECT_TRUE(pass.Run(files.in, &position, files.out));
    EXPECT_EQ(ReadFile(home.File("out")), "keep 1\rkeep 3\nkeep 5\r\nkeep 6\r\n");
}

}  // namespace
