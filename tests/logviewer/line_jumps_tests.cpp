// The jump to the next error or warning line: both directions, wrapping
// round once, lines too short to have a type, and blocks of the file read
// on either side of a line longer than a block.
#include <gtest/gtest.h>

#include "logviewer/model/line_jumps.h"
#include "logviewer/model/log_file.h"
#include "tests/support/day_log.h"
#include "tests/support/temp_home.h"

namespace {

TEST(LineJumps, TheNextLineOfATypeInEitherDirectionWrapsRoundOnce) {
    TempHome home;
    const std::string path = home.File("day.log");
    const std::string longText(3 << 20, 'x');                           // longer than a block read
    WriteFile(path, DayLogLineAfterTen("gannet", 'E', 0, "first") +     // 0
                        DayLogLineAfterTen("gannet", 'I', 1, "info") +  // 1
                        "short E\r\n" +                                 // 2: no type
                        "gannet  W\r\n" +                               // 3: too short
                        DayLogLineAfterTen("gannet", 'W', 2, longText) +  // 4
                        DayLogLineAfterTen("gannet", 'E', 3, "middle") +  // 5
                        DayLogLineAfterTen("gannet", 'I', 4, longText) +  // 6
                        "gannet   W 10:00:05 0x1 own layout\n" +          // 7
                        DayLogLineAfterTen("gannet", 'E', 6, "last"));    // 8
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(file.IndexNewLines(), 9u);
    // from is the start line and down means searching toward higher line numbers. wrapped says the
    // search passed the end or the start and went on from the other side.
    struct Case {
        std::size_t from;
        EventType type;
        bool down;
        std::size_t line;
        bool wrapped;
    };
    // Example: from 7 down for a warning, the search finds nothing at 8, wraps to 0 and steps past
    // 1, 2 and 3, which gives 4 with wrapped true. From 6 up for an error, it gives 5 straight
    // away.
    const std::vector<Case> cases = {
        {0, EventType::kError, true, 5, false},
        {5, EventType::kError, true, 8, false},
        {8, EventType::kError, true, 0, true},
        {0, EventType::kError, false, 8, true},
        {8, EventType::kError, false, 5, false},
        {6, EventType::kError, false, 5, false},
        {0, EventType::kWarning, true, 4, false},
        {4, EventType::kWarning, true, 7, false},
        {7, EventType::kWarning, true, 4, true},
        {4, EventType::kWarning, false, 7, true},
        {1, EventType::kInfo, true, 6, false},
        {6, EventType::kInfo, true, 1, true},
        // No line of the type at all.
        {2, EventType::kIo, true, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << test.from << " down " << test.down);
        const std::optional<TypeJump> jump = NextLineOfType(file, test.from, test.type, test.down);
        // No line is of type kIo, so that case's expected line and wrapped flag are never read.
        if (test.type == EventType::kIo) {
            EXPECT_FALSE(jump);
            continue;
        }
        ASSERT_TRUE(jump);
        EXPECT_EQ(jump->line, test.line);
        EXPECT_EQ(jump->wrapped, test.wrapped);
    }
    // An unopened file has no lines, so no search can find anything.
    LogFile empty;
    EXPECT_FALSE(NextLineOfType(empty, 0, EventType::kError, true));
}

// The search starts beside the from line. When it comes round to that line again, it counts as
// found, and the result is marked wrapped in both directions.
TEST(LineJumps, TheOnlyLineOfATypeIsFoundAgainFromItself) {
    TempHome home;
    const std::string path = home.File("day.log");
    WriteFile(path, DayLogLineAfterTen("gannet", 'I', 0, "a") +
                        DayLogLineAfterTen("gannet", 'W', 1, "only") +
                        DayLogLineAfterTen("gannet", 'I', 2, "b"));
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    file.IndexNewLines();
    for (bool down : {true, false}) {
        const std::optional<TypeJump> jump = NextLineOfType(file, 1, EventType::kWarning, down);
        ASSERT_TRUE(jump);
        EXPECT_EQ(jump->line, 1u);
        EXPECT_TRUE(jump->wrapped);
    }
}

}  // namespace
