// Find over a whole file: a line far longer than a piece is searched in
// pieces, and a match reaching across two pieces is found both ways.
#include <gtest/gtest.h>

#include "logviewer/model/log_file.h"
#include "logviewer/model/text_finder.h"
#include "tests/support/temp_home.h"

namespace {

TEST(TextFinder, AMatchAcrossTwoPiecesOfALongLineIsFoundBothWays) {
    TempHome home;
    const std::size_t piece = TextFinder::kPiece;
    std::string longLine(3 * piece + 100, 'a');
    longLine.replace(piece - 3, 6, "NEEDLE");      // across the first boundary
    longLine.replace(2 * piece - 1, 6, "needle");  // and the second
    const std::string path = home.File("day.log");
    WriteFile(path, "first needle\r\n" + longLine + "\r\nlast\r\n");
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    file.IndexNewLines();
    struct Case {
        std::size_t line;
        std::size_t column;
        bool down;
        std::size_t foundLine;
        std::size_t foundColumn;
    };
    const std::vector<Case> cases = {
        {0, 7, true, 1, piece - 3},                   // down into the long line
        {1, piece - 2, true, 1, 2 * piece - 1},       // from just past the first
        {1, 2 * piece, true, 0, 6},                   // round the end to line 0
        {2, 0, false, 1, 2 * piece - 1},              // up: the last in the line first
        {1, 2 * piece + 6, false, 1, 2 * piece - 1},  // ends one column before the caret
        {1, 2 * piece + 5, false, 1, piece - 3},      // does not: the one before
        {1, piece + 2, false, 0, 6},                  // nothing before it in the line
    };
    for (const Case& test : cases) {
        TextFinder finder(file, "needle");
        ASSERT_EQ(finder.Find(test.line, test.column, test.down), TextFinder::Outcome::kFound)
            << test.line << ":" << test.column;
        EXPECT_EQ(finder.Line(), test.foundLine) << test.line << ":" << test.column;
        EXPECT_EQ(finder.Column(), test.foundColumn) << test.line << ":" << test.column;
    }
    TextFinder nowhere(file, "pin");
    EXPECT_EQ(nowhere.Find(1, 0, true), TextFinder::Outcome::kNotFound);
    int asked = 0;
    EXPECT_EQ(nowhere.Find(1, 0, true,
                           [&asked](double) {
                               ++asked;
                               return false;
                           }),
              TextFinder::Outcome::kCancelled);
    EXPECT_EQ(asked, 1);
}

}  // namespace
