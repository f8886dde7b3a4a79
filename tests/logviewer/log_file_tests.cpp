// The line index and the displayed file: offsets beyond 4 GiB, lines of any
// length, a last line shown only once complete.
#include <gtest/gtest.h>

#include "logviewer/model/line_cursor.h"
#include "logviewer/model/line_index.h"
#include "logviewer/model/log_file.h"
#include "tests/support/temp_home.h"

namespace {

TEST(LineIndex, OffsetsBeyondFourGibAndFarLinesComeBackExactly) {
    LineIndex index;
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (std::size_t line = 0; line < 10000; ++line) {
        offsets.push_back(offset);
        index.Append(offset);
        offset += line == 5000 ? (std::uint64_t{5} << 30) : 90;  // one line of 5 GiB
    }
    for (std::size_t line = 0; line < offsets.size(); ++line) {
        ASSERT_EQ(index.Offset(line), offsets[line]) << line;
    }
    EXPECT_GT(index.Offset(9999), std::uint64_t{5} << 30);
    EXPECT_LE(index.BytesUsed(), 10000u * 4 + 4096 * 4 + 1024);
}

TEST(LogFile, CompleteLinesAreIndexedAndTheUnfinishedOneWaits) {
    TempHome home;
    const std::string path = home.File("day.log");
    const std::string longLine(100000, 'L');
    WriteFile(path, "first\r\n" + longLine + "\r\nbare feed\nunfinished");
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.IndexNewLines(), 3u);
    EXPECT_EQ(file.LineText(0), "first");
    EXPECT_EQ(file.LineText(1).size(), longLine.size());
    EXPECT_EQ(file.LineText(1, 99998, 10), "LL");
    EXPECT_EQ(file.LineText(2), "bare feed");
    EXPECT_EQ(file.LongestLine(), longLine.size());
    EXPECT_EQ(file.RawLine(0), "first\r\n");
    EXPECT_EQ(file.Bytes(file.LineStart(0) + 2, file.LineStart(1) + 3), "rst\r\nLLL");

    WriteFile(path, "first\r\n" + longLine + "\r\nbare feed\nunfinished, now done\r\n");
    EXPECT_EQ(file.IndexNewLines(), 1u);
    EXPECT_EQ(file.LineText(3), "unfinished, now done");
    EXPECT_EQ(file.IndexNewLines(), 0u);
}

// Lines read in runs, both ways, give what a read a line gives.
TEST(LineCursor, GivesEveryLineAsReadAloneInEitherDirection) {
    TempHome home;
    const std::string path = home.File("day.log");
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\r\n" : i % 3 == 1 ? "\n" : "\r\n");
    }
    WriteFile(path, text);
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    file.IndexNewLines();
    LineCursor cursor(file);
    for (std::size_t line = 0; line < file.LineCount(); line += 7) {
        ASSERT_EQ(cursor.Text(line), file.LineText(line)) << line;
    }
    for (std::size_t line = file.LineCount(); line-- > 0;) {
        ASSERT_EQ(cursor.Text(line), file.LineText(line)) << line;
    }
}

// Lines ended by CR alone are lines; a CR read last ends its line at once,
// and an LF written after it is the rest of the same line end.
TEST(LogFile, ACarriageReturnAloneEndsALine) {
    TempHome home;
    const std::string path = home.File("day.log");
    WriteFile(path, "one\rtwo\r\nthree\nfour\r");
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.IndexNewLines(), 4u);
    EXPECT_EQ(file.LineText(3), "four");
    EXPECT_EQ(file.RawLine(3), "four\r");
    WriteFile(path, "one\rtwo\r\nthree\nfour\r\nfive\r\r");
    EXPECT_EQ(file.IndexNewLines(), 2u);
    EXPECT_EQ(file.LineText(3), "four");
    EXPECT_EQ(file.RawLine(3), "four\r\n");
    EXPECT_EQ(file.LineText(4), "five");
    EXPECT_EQ(file.LineText(5), "");
    EXPECT_EQ(file.LongestLine(), 5u);
    for (std::size_t line = 0; line < 4; ++line) {
        EXPECT_EQ(file.LineText(line),
                  std::vector<std::string>({"one", "two", "three", "four"})[line]);
    }
}

// Several days as one file: each day's lines after the day before's, a day
// that ends without a line end closed by its end, only the last day grows,
// and offsets run on across them.
TEST(LogFile, SeveralFilesAreShownAsOneInTheOrderGiven) {
    TempHome home;
    const std::string first = home.File("gn261207.log");
    const std::string empty = home.File("gn261208.log");
    const std::string unfinished = home.File("gn261209.log");
    const std::string endsInCr = home.File("gn261210.log");
    const std::string today = home.File("gn261211.log");
    WriteFile(first, "a1\na2\n");
    WriteFile(empty, "");
    WriteFile(unfinished, "b1\r\nb2 without its end");
    WriteFile(endsInCr, "c1\r");
    WriteFile(today, "\nd1\nd2 unfinished");
    LogFile file;
    ASSERT_TRUE(file.OpenSeries({first, empty, unfinished, endsInCr, today}));
    EXPECT_EQ(file.PartCount(), 5u);
    EXPECT_EQ(file.Path(), today);
    EXPECT_EQ(file.IndexNewLines(), 7u);
    const std::vector<std::string> lines = {"a1", "a2", "b1", "b2 without its end", "c1", "", "d1"};
    const std::vector<std::size_t> parts = {0, 0, 2, 2, 3, 4, 4};
    for (std::size_t line = 0; line < lines.size(); ++line) {
        EXPECT_EQ(file.LineText(line), lines[line]) << line;
        EXPECT_EQ(file.PartOf(line), parts[line]) << line;
    }
    EXPECT_EQ(file.RawLine(3), "b2 without its end\n");
    EXPECT_EQ(file.RawLine(4), "c1\r");
    EXPECT_EQ(file.Bytes(file.LineStart(1), file.LineStart(3) + 2), "a2\nb1\r\nb2");
    EXPECT_EQ(file.LongestLine(), 18u);
    EXPECT_EQ(file.Read(), 17u);

    // An earlier day written to after the opening is taken as it was.
    WriteFile(first, "a1\na2\na3 late\n");
    WriteFile(today, "\nd1\nd2 unfinished, now done\nd3\n");
    EXPECT_EQ(file.IndexNewLines(), 2u);
    EXPECT_EQ(file.LineText(7), "d2 unfinished, now done");
    EXPECT_EQ(file.LineText(8), "d3");
    EXPECT_EQ(file.PartOf(8), 4u);
    EXPECT_EQ(file.LineText(0), "a1");
    EXPECT_EQ(file.Read(), 31u);
}

TEST(LogFile, ASeriesWithAFileThatCannotBeOpenedOpensNone) {
    TempHome home;
    const std::string day = home.File("gn261207.log");
    WriteFile(day, "a\n");
    LogFile file;
    EXPECT_FALSE(file.OpenSeries({day, home.File("gn261208.log")}));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.IndexNewLines(), 0u);
    EXPECT_FALSE(file.OpenSeries({}));
}

}  // namespace
