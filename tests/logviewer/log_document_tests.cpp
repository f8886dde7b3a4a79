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

}  // namespace
