// The shown day without a window: an empty directory, the size in the label
// while filtering, and the private filtered copy.
#include <sys/stat.h>

#include <algorithm>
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

}  // namespace
