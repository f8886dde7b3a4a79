// The shown day without a window: an empty directory, the size in the label
// while filtering, and the private filtered copy.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "logviewer/model/log_document.h"
#include "tests/support/temp_home.h"

namespace {

TEST(LogDocument, AnEmptyOrMissingDirectoryShowsNoLog) {
    TempHome home;
    LogDocument document;
    document.SetSource({SourceKind::kLocal, home.File("missing")});
    document.RebuildDays(std::time(nullptr));
    document.OpenDay(0);
    EXPECT_EQ(document.Label(), "<no log>");
    EXPECT_FALSE(document.Displayed().IsOpen());
}

TEST(LogDocument, WhileFilteringTodaysLabelShowsTheSizeReachedAndTheCopyIsPrivate) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    const std::string day = home.Path() + "/" + DayFileName("hb", now);
    std::ofstream(day, std::ios::binary) << "harbor   I 10:00:00 0x1 first\r\n";
    std::string copy;
    {
        LogDocument document;
        document.SetSource({SourceKind::kLocal, home.Path()});
        document.RebuildDays(now);
        document.OpenDay(0);
        EXPECT_EQ(document.Label(), "Today (1K)");
        FilterFlags flags;
        std::vector<double> told;
        document.SetProgress([&told](double done) { told.push_back(done); });
        document.SetFilter(flags, "second");
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), 1.0);
        EXPECT_TRUE(document.Filtering());
        EXPECT_EQ(document.Displayed().LineCount(), 0u);
        std::ofstream(day, std::ios::binary | std::ios::app) << "harbor   I 10:00:01 0x1 second\r\n"
                                                             << std::string(2 << 20, 'x') << "\r\n";
        EXPECT_TRUE(document.Tail());
        EXPECT_EQ(document.Displayed().LineCount(), 1u);
        EXPECT_EQ(document.Label(), "Today (2M)");
        copy = document.FilteredCopyPath();
        struct stat info {};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// A remote list: what LIST gave, newest first, with no sizes; every day is
// shown from the private transfer copy, and a filter change reads that copy
// again instead of fetching anything.
TEST(LogDocument, ARemoteListShowsItsDaysFromTheTransferCopy) {
    const std::time_t now = std::time(nullptr);
    const std::time_t yesterday = now - 24 * 3600;
    std::string copy;
    {
        LogDocument document;
        document.SetSource({SourceKind::kRemote, ""});
        std::string today = DayFileName("HB", now);
        document.ShowRemoteDays({"# listing of the remote system", DayFileName("hb", yesterday),
                                 today, "HB.log", "notes.txt"},
                                now);
        EXPECT_TRUE(document.RemoteList());
        ASSERT_EQ(document.Days().size(), 2u);
        EXPECT_EQ(document.Days()[0].label, "Today");
        EXPECT_EQ(document.Days()[1].label, "Yesterday");
        EXPECT_EQ(document.RemoteName(0), DayFileName("hb", now));

        copy = document.TransferCopyPath();
        struct stat info {};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::ofstream(copy, std::ios::binary) << "harbor   I 10:00:00 0x1 info\r\n"
                                              << "harbor   E 10:00:01 0x1 error\r\n";
        document.OpenDay(0);
        EXPECT_EQ(document.Label(), "Today");
        EXPECT_EQ(document.Displayed().LineCount(), 2u);
        FilterFlags errorsOnly{false, false, false, true, false, false};
        document.SetFilter(errorsOnly, "");
        EXPECT_EQ(document.Displayed().LineCount(), 1u);
        EXPECT_EQ(document.Label(), "Today");

        document.ClearDays();
        EXPECT_FALSE(document.RemoteList());
        EXPECT_TRUE(document.Days().empty());
        EXPECT_EQ(document.Label(), "<no log>");
        EXPECT_FALSE(document.Displayed().IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// Three days as one view: oldest first, across midnight, each line knowing
// its day, with and without a filter; only the newest day grows, and a day
// that appears while the view is locked to the end joins them.
TEST(LogDocument, SeveralDaysAreOneViewInTimeOrderWithTheDayOfEachLine) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    const std::time_t day = 24 * 3600;
    const std::string path[] = {home.Path() + "/" + DayFileName("hb", now - 2 * day),
                                home.Path() + "/" + DayFileName("hb", now - day),
                                home.Path() + "/" + DayFileName("hb", now)};
    std::ofstream(path[0], std::ios::binary) << "harbor   E 23:59:58 0x1 first error\r\n"
                                             << "harbor   I 23:59:59 0x1 before midnight\r\n";
    // Cut short by a crash: its last line has no line end.
    std::ofstream(path[1], std::ios::binary) << "harbor   I 00:00:00 0x1 after midnight\r\n"
                                             << "harbor   E 23:00:00 0x1 cut short error";
    std::ofstream(path[2], std::ios::binary) << "harbor   E 00:00:01 0x1 today's error\r\n";
    LogDocument document;
    document.SetSource({SourceKind::kLocal, home.Path()});
    document.RebuildDays(now);
    ASSERT_EQ(document.Days().size(), 3u);
    document.OpenDays(0, 2);
    EXPECT_EQ(document.Label(), "Today (1K) + 2 days before");
    EXPECT_TRUE(document.ShowsToday());
    EXPECT_EQ(document.SelectedDay(), 0);
    EXPECT_EQ(document.OldestSelectedDay(), 2);
    const LogFile& shown = document.Displayed();
    const std::vector<std::string> lines = {
        "harbor   E 23:59:58 0x1 first error", "harbor   I 23:59:59 0x1 before midnight",
        "harbor   I 00:00:00 0x1 after midnight", "harbor   E 23:00:00 0x1 cut short error",
        "harbor   E 00:00:01 0x1 today's error"};
    const std::time_t midnights[] = {document.Days()[2].midnight, document.Days()[1].midnight,
                                     document.Days()[0].midnight};
    const int dayOf[] = {0, 0, 1, 1, 2};
    ASSERT_EQ(shown.LineCount(), lines.size());
    for (std::size_t line = 0; line < lines.size(); ++line) {
        EXPECT_EQ(shown.LineText(line), lines[line]) << line;
        EXPECT_EQ(document.DayOfLine(line), midnights[dayOf[line]]) << line;
    }

    FilterFlags errorsOnly{false, false, false, true, false, false};
    document.SetFilter(errorsOnly, "error");
    EXPECT_EQ(document.OldestSelectedDay(), 2);
    ASSERT_EQ(shown.LineCount(), 3u);
    const std::size_t errors[] = {0, 3, 4};
    for (std::size_t line = 0; line < 3; ++line) {
        EXPECT_EQ(shown.LineText(line), lines[errors[line]]) << line;
        EXPECT_EQ(document.DayOfLine(line), midnights[dayOf[errors[line]]]) << line;
    }
    EXPECT_EQ(document.LinesSearched(), 5u);
    // Go to time: 23:59 is on the oldest day, however early the next days'
    // errors are stamped.
    EXPECT_EQ(document.FirstLineAtOrAfter(23 * 3600 + 59 * 60), std::optional<std::size_t>(0));
    EXPECT_EQ(document.FirstLineAtOrAfter(23 * 3600 + 59 * 60 + 59), std::optional<std::size_t>(1));

    // Only the newest day is followed.
    std::ofstream(path[0], std::ios::binary | std::ios::app) << "harbor   E 23:59:59 0x1 late\r\n";
    std::ofstream(path[2], std::ios::binary | std::ios::app)
        << "harbor   E 00:00:02 0x1 next error\r\n";
    EXPECT_TRUE(document.Tail());
    ASSERT_EQ(shown.LineCount(), 4u);
    EXPECT_EQ(shown.LineText(3), "harbor   E 00:00:02 0x1 next error");
    EXPECT_EQ(document.DayOfLine(3), midnights[2]);

    // Tomorrow's file, while locked to the end: it joins the days shown.
    document.SetFilter(FilterFlags{}, "");
    const std::string tomorrow = home.Path() + "/" + DayFileName("hb", now + day);
    std::ofstream(tomorrow, std::ios::binary) << "harbor   I 00:00:00 0x1 tomorrow\r\n";
    EXPECT_TRUE(document.RefreshDays(now + day, true));
    EXPECT_EQ(document.ShownDays().size(), 4u);
    EXPECT_EQ(document.Label(), "Today (1K) + 3 days before");
    EXPECT_EQ(shown.LineText(shown.LineCount() - 1), "harbor   I 00:00:00 0x1 tomorrow");
}

// Cancelled while several days open: without a filter the newest day alone
// is shown; with one, what the filter found up to where it got (here the
// oldest day's line, found before it was asked). The next opening is not
// stopped by the old answer.
TEST(LogDocument, SeveralDaysStoppedWhileOpening) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    for (int back = 0; back < 3; ++back) {
        std::ofstream(home.Path() + "/" + DayFileName("hb", now - back * 24 * 3600),
                      std::ios::binary)
            << "harbor   E 10:00:0" << back << " 0x1 error " << back << "\r\n";
    }
    const struct {
        const char* filter;
        bool opened;
        std::size_t days;
        const char* line;
    } cases[] = {{"", false, 1, "harbor   E 10:00:00 0x1 error 0"},
                 {"error", true, 3, "harbor   E 10:00:02 0x1 error 2"}};
    for (const auto& c : cases) {
        LogDocument document;
        document.SetSource({SourceKind::kLocal, home.Path()});
        document.RebuildDays(now);
        document.SetFilter(FilterFlags{}, c.filter);
        document.SetStopAsked([] { return true; });
        EXPECT_EQ(document.OpenDays(0, 2), c.opened) << c.filter;
        EXPECT_EQ(document.ShownDays().size(), c.days) << c.filter;
        EXPECT_EQ(document.FilterStopped(), c.opened) << c.filter;
        ASSERT_EQ(document.Displayed().LineCount(), 1u) << c.filter;
        EXPECT_EQ(document.Displayed().LineText(0), c.line) << c.filter;
        document.SetStopAsked({});
        EXPECT_TRUE(document.OpenDays(0, 2)) << c.filter;
        EXPECT_FALSE(document.FilterStopped()) << c.filter;
        EXPECT_EQ(document.Displayed().LineCount(), 3u) << c.filter;
    }
}

// Cancelled, a filter shows the whole lines it found up to where it got and
// goes no further, not even as the day grows; the next filter runs whole.
TEST(LogDocument, AFilterCancelledShowsWhatItFoundAndGoesNoFurther) {
    TempHome home;
    const std::time_t now = std::time(nullptr);
    const std::string day = home.Path() + "/" + DayFileName("hb", now);
    {
        std::ofstream file(day, std::ios::binary);
        char line[64];
        for (int i = 0; i < 40000; ++i) {
            std::snprintf(line, sizeof line, "harbor   E 10:00:00 0x1 error line %06d\r\n", i);
            file << line;
        }
    }
    LogDocument document;
    document.SetSource({SourceKind::kLocal, home.Path()});
    document.RebuildDays(now);
    document.OpenDay(0);
    document.SetProgress([](double) {});
    document.SetStopAsked([] { return true; });  // at the first block's end
    document.SetFilter(FilterFlags{}, "error");
    EXPECT_TRUE(document.FilterStopped());
    const std::size_t found = document.Displayed().LineCount();
    ASSERT_GT(found, 0u);
    ASSERT_LT(found, 40000u);
    char last[64];
    std::snprintf(last, sizeof last, "harbor   E 10:00:00 0x1 error line %06zu", found - 1);
    EXPECT_EQ(document.Displayed().LineText(found - 1), last);

    document.SetStopAsked({});
    std::ofstream(day, std::ios::binary | std::ios::app)
        << "harbor   E 10:00:01 0x1 error late\r\n";
    EXPECT_FALSE(document.Tail());
    EXPECT_EQ(document.Displayed().LineCount(), found);

    document.SetFilter(FilterFlags{}, "error");
    EXPECT_FALSE(document.FilterStopped());
    EXPECT_EQ(document.Displayed().LineCount(), 40001u);
}

}  // namespace
