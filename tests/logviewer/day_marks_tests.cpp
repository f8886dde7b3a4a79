// Marks on the lines of a day: where a row shown through the filter is in
// the day file (lines of every length and line end, taken in passes as the
// day grows), and the next mark shown in either direction.
#include <fstream>

#include <gtest/gtest.h>

#include "logviewer/model/day_marks.h"
#include "logviewer/model/log_document.h"
#include "tests/support/temp_home.h"

namespace {

TEST(DayMarks, ARowShownThroughTheFilterKnowsItsLineInTheDayFile) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    // Naming the file for today makes RebuildDays(now) list it, so OpenDay(0) opens it.
    const std::string day = home.Path() + "/" + DayFileName("hb", now);
    const std::vector<std::string> lines = {
        "harbor   E 10:00:00 0x1 keep\r\n",
        "harbor   I 10:00:01 0x1 drop\r\n",
        "harbor   E 10:00:02 0x1 keep " + std::string(3 << 20, 'x') + "\r\n",  // a long line
        "harbor   E 10:00:03 0x1 keep, CR alone\r",
        "harbor   I 10:00:04 0x1 drop\n",
        "harbor   E 10:00:05 0x1 keep, LF alone\n",
    };
    // After the loop, size is the whole file length, which is where the appended lines begin.
    std::vector<std::uint64_t> starts;
    std::uint64_t size = 0;
    {
        std::ofstream file(day, std::ios::binary);
        for (const std::string& line : lines) {
            starts.push_back(size);
            size += line.size();
            file << line;
        }
    }
    LogDocument document;
    document.SetSource({SourceKind::kLocal, home.Path()});
    document.RebuildDays(now);
    document.OpenDay(0);
    for (const std::string& text : {std::string(), std::string("keep")}) {
        document.SetFilter(FilterFlags{}, text);
        const std::vector<std::size_t> kept = text.empty()
                                                  ? std::vector<std::size_t>{0, 1, 2, 3, 4, 5}
                                                  : std::vector<std::size_t>{0, 2, 3, 5};
        ASSERT_EQ(document.Displayed().LineCount(), kept.size()) << text;
        for (std::size_t row = 0; row < kept.size(); ++row) {
            EXPECT_EQ(document.DayOffsetOf(row), starts[kept[row]]) << text << " row " << row;
            EXPECT_EQ(document.RowOf(starts[kept[row]]), row) << text;
        }
        EXPECT_EQ(document.RowOf(starts[1]),
                  text.empty() ? std::optional<std::size_t>(1) : std::nullopt);
        EXPECT_EQ(document.RowOf(starts[0] + 1), std::nullopt);
    }
    // Lines appended come through the filter in later passes.
    std::ofstream(day, std::ios::binary | std::ios::app) << "harbor   I 10:00:06 0x1 drop\r\n"
                                                         << "harbor   E 10:00:07 0x1 keep\r\n";
    EXPECT_TRUE(document.Tail());
    ASSERT_EQ(document.Displayed().LineCount(), 5u);
    // The first appended line, "harbor   I 10:00:06 0x1 drop\r\n", is 30 bytes and is hidden by
    // "keep". Row 4 is therefore the second appended line, at size + 30.
    EXPECT_EQ(document.DayOffsetOf(4), size + 30);
    EXPECT_TRUE(document.ToggleMark(4));
    EXPECT_TRUE(document.Marked(4));
    // The mark is stored as the line's byte offset in the day file, size + 30, not as row 4.
    EXPECT_EQ(document.Marks(), DayMarks::Marks{size + 30});
}

// Several days as one view: through the filter, each row knows where its
// line stands in the days taken together, as the view without it has them.
TEST(DayMarks, ARowOfSeveralDaysShownThroughTheFilterKnowsItsLine) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    const std::string older = home.Path() + "/" + DayFileName("hb", now - 86400);
    const std::string newer = home.Path() + "/" + DayFileName("hb", now);
    const std::string first = "harbor   E 10:00:00 0x1 keep\r\nharbor   I 10:00:01 0x1 drop\r\n";
    const std::string lastOfOlder = "harbor   E 10:00:02 0x1 keep, without a line end";
    WriteFile(older, first + lastOfOlder);
    WriteFile(newer, "harbor   I 11:00:00 0x1 drop\r\nharbor   E 11:00:01 0x1 keep\r\n");
    LogDocument document;
    document.SetSource({SourceKind::kLocal, home.Path()});
    document.RebuildDays(now);
    ASSERT_EQ(document.Days().size(), 2u);
    // The older day ends without a line end, and the joined view counts one newline byte after it.
    // The newer day therefore starts at olderSize + 1, and its kept line starts 30 bytes later.
    const std::uint64_t olderSize = first.size() + lastOfOlder.size();
    // A line end closes the older day's last line.
    const std::vector<std::uint64_t> expected = {0, first.size(), olderSize + 1 + 30};
    for (const std::string& text : {std::string(), std::string("keep")}) {
        document.SetFilter(FilterFlags{}, text);
        document.OpenDays(0, 1);
        // Without a filter there are five rows: the older day's three lines and the newer day's
        // two. Row 2 is the older day's last line and row 4 is the newer day's kept line.
        if (text.empty()) {
            ASSERT_EQ(document.Displayed().LineCount(), 5u);
            EXPECT_EQ(document.DayOffsetOf(2), expected[1]);
            EXPECT_EQ(document.DayOffsetOf(4), expected[2]);
            continue;
        }
        ASSERT_EQ(document.Displayed().LineCount(), 3u);
        for (std::size_t row = 0; row < 3; ++row) {
            EXPECT_EQ(document.DayOffsetOf(row), expected[row]) << row;
            // "harbor   E 10:00:00 0x1 " is 24 characters, so bytes 24 to 28 from each kept offset
            // must read "keep".
            EXPECT_EQ(document.DayBytes(expected[row], expected[row] + 28).substr(24), "keep");
        }
        // Bytes read across the day boundary include the one newline counted after the older day's
        // last line.
        EXPECT_EQ(document.DayBytes(expected[1], expected[2]),
                  lastOfOlder + "\nharbor   I 11:00:00 0x1 drop\r\n");
        // Row 2 lies in the newer day, and toggling it adds a mark there.
        EXPECT_TRUE(document.ToggleMark(2));
        EXPECT_TRUE(document.Marked(2));
    }
}

// Going down, the jump is to the first shown mark after from, so 200 goes to 400, past the hidden
// 300. Going up, it is the first shown mark before from. When none is left that way, the search
// wraps once and sets wrapped: 400 down lands on row 1, and 100 up on row 4.
TEST(DayMarks, TheNextMarkShownWrapsRoundOnceAndSkipsHiddenOnes) {
    const DayMarks::Marks marks = {100, 200, 300, 400};
    // 300 is hidden; each other mark is shown on the row of its hundreds.
    const auto rowOf = [](std::uint64_t offset) -> std::optional<std::size_t> {
        return offset == 300 ? std::nullopt : std::optional<std::size_t>(offset / 100);
    };
    struct Case {
        std::uint64_t from;
        bool down;
        std::size_t row;
        bool wrapped;
    };
    const std::vector<Case> cases = {
        {0, true, 1, false},    {100, true, 2, false},  {200, true, 4, false},
        {250, true, 4, false},  {400, true, 1, true},   {450, true, 1, true},
        {450, false, 4, false}, {400, false, 2, false}, {200, false, 1, false},
        {100, false, 4, true},  {50, false, 4, true},
    };
    for (const Case& test : cases) {
        const std::optional<MarkJump> jump = NextMark(marks, test.from, test.down, rowOf);
        ASSERT_TRUE(jump) << test.from;
        EXPECT_EQ(jump->row, test.row) << test.from << " down " << test.down;
        EXPECT_EQ(jump->wrapped, test.wrapped) << test.from << " down " << test.down;
    }
    // The only mark shown is found again from itself, after going round.
    const DayMarks::Marks one = {300};
    const auto shown = [](std::uint64_t offset) { return std::optional<std::size_t>(offset); };
    // With only one shown mark, starting on it finds it again after going round, in either
    // direction.
    for (bool down : {true, false}) {
        const std::optional<MarkJump> jump = NextMark(one, 300, down, shown);
        ASSERT_TRUE(jump);
        EXPECT_TRUE(jump->wrapped);
    }
    // There is no jump when every mark is hidden or there are no marks.
    EXPECT_FALSE(NextMark({300}, 0, true, rowOf));
    EXPECT_FALSE(NextMark({}, 0, false, rowOf));
    // Each day's marks are kept under its name. The same offset toggles on in two days
    // independently, a second toggle removes it and returns false, and Forget drops one day's
    // marks.
    DayMarks days;
    EXPECT_TRUE(days.Toggle("a", 5));
    EXPECT_TRUE(days.Toggle("b", 5));
    EXPECT_FALSE(days.Toggle("a", 5));
    EXPECT_TRUE(days.Of("a").empty());
    days.Forget("b");
    EXPECT_TRUE(days.Of("b").empty());
}

}  // namespace
