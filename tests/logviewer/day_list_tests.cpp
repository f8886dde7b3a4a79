// The day list of a log directory: names, dates, labels, sizes, order.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "logviewer/model/day_list.h"
#include "tests/support/temp_home.h"

namespace {

// Creates a file of exactly size bytes by seeking to size - 1 and writing one newline. The bytes
// before it are a gap, not written data. With size 0 the stream only creates an empty file, and
// the check keeps the seek from going to -1.
void MakeFile(const std::string& path, std::uint64_t size) {
    std::ofstream file(path, std::ios::binary);
    if (size > 0) {
        file.seekp(static_cast<std::streamoff>(size - 1));
        file.put('\n');
    }
}

// The cases pin the two-digit year rule at its ends: 49 gives 2049, 99 gives 1999 and 02 gives
// 2002. They reject the other prefix, a seventh digit, another extension and a name with no
// digits. Prefix and extension match in any case, as "HB020411.LOG" and "Gn040315.Log" show.
TEST(DayList, NamesAreDatesWithTheTwoDigitYearRuleInAnyCase) {
    struct Case {
        const char* name;
        std::optional<int> year;
    };
    const std::vector<Case> cases = {
        {"hb991231.log", 1999},          {"hb491231.log", 2049},         {"HB020411.LOG", 2002},
        {"hbtest.log", std::nullopt},    {"gn040315.log", std::nullopt},  // the other prefix
        {"hb0204111.log", std::nullopt}, {"hb020411.txt", std::nullopt},
    };
    for (const Case& test : cases) {
        std::optional<DayDate> date = ParseDayFileName(test.name, "hb");
        // Asserting presence first ends the case before *test.year is read on a name that is
        // expected to fail.
        ASSERT_EQ(date.has_value(), test.year.has_value()) << test.name;
        if (date) {
            EXPECT_EQ(date->year, *test.year) << test.name;
        }
    }
    std::optional<DayDate> date = ParseDayFileName("Gn040315.Log", "gn");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->month, 3);
    EXPECT_EQ(date->day, 15);
}

// 1022975 bytes is just under 999 × 1024 and still shows 999K. 1022976 = 999 × 1024 switches to
// megabytes and shows 0M, since it is below 1048576. An empty file shows 1K, not 0K.
TEST(DayList, SizesAreKilobytesBelowAThousandElseMegabytes) {
    EXPECT_EQ(SizeSuffix(0), " (1K)");
    EXPECT_EQ(SizeSuffix(1022975), " (999K)");
    EXPECT_EQ(SizeSuffix(1022976), " (0M)");
    EXPECT_EQ(SizeSuffix(2097152), " (2M)");
}

TEST(DayList, TodayAndYesterdayAreNamedAndOtherDaysShownAsDates) {
    // now is 15:00 local on 12 Dec 2026, so the 12th is today and the 11th is yesterday.
    const std::time_t now = MidnightOf({2026, 12, 12}) + 3600 * 15;
    EXPECT_EQ(DayLabel(MidnightOf({2026, 12, 12}), now), "Today");
    EXPECT_EQ(DayLabel(MidnightOf({2026, 12, 11}), now), "Yesterday");
    // An older day is shown in the locale's date form (%x), so the expected text is built the same
    // way and the check holds under any locale.
    std::tm local{};
    const std::time_t older = MidnightOf({2026, 12, 1});
    localtime_r(&older, &local);
    char expected[33];
    std::strftime(expected, sizeof expected, "%x", &local);
    EXPECT_EQ(DayLabel(older, now), expected);
}

// Of the six files, the hb file and gnnotes.log are left out, leaving four. The two spellings of
// 11 Dec stay separate entries with the same midnight. Each label is the day label plus the size
// suffix, so today's empty file reads "Today (1K)".
TEST(DayList, TheDirectoryListsNewestFirstAndEqualDatesInTheOrderFound) {
    TempHome home;
    const std::string directory = home.File("log");
    std::filesystem::create_directory(directory);
    MakeFile(directory + "/gn261210.log", 1022975);
    MakeFile(directory + "/gn261212.log", 0);
    MakeFile(directory + "/GN261211.LOG", 2097152);
    MakeFile(directory + "/gn261211.log", 10);
    MakeFile(directory + "/gnnotes.log", 10);
    MakeFile(directory + "/hb261212.log", 10);
    const std::time_t now = MidnightOf({2026, 12, 12}) + 60;
    std::vector<DayEntry> days = ListDays(directory, "gn", now);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0].label, "Today (1K)");
    EXPECT_EQ(days[1].midnight, days[2].midnight);
    EXPECT_EQ(days[1].label.substr(0, 9), "Yesterday");
    EXPECT_EQ(days[3].label.substr(days[3].label.size() - 7), " (999K)");
    std::vector<DayEntry> inserted;
    // Entries with equal midnight keep their insertion order, and a later midnight goes in front
    // of them.
    for (const char* name : {"first", "second"}) {
        InsertNewestFirst(inserted, DayEntry{100, name, name});
    }
    InsertNewestFirst(inserted, DayEntry{200, "newer", "newer"});
    EXPECT_EQ(inserted[0].label, "newer");
    EXPECT_EQ(inserted[1].label, "first");
    EXPECT_EQ(inserted[2].label, "second");
}

// With now at 15:00 on 12 Dec 2026, a 2049 file sorts first, yet today's index is chosen. Without
// today, the next older day is chosen. A list holding only the future day gives 0, and an empty
// list gives -1.
TEST(DayList, TheDayToStartOnIsTodayRatherThanAStrayLaterOne) {
    const std::time_t now = MidnightOf({2026, 12, 12}) + 3600 * 15;
    const DayEntry future{MidnightOf({2049, 12, 31}), "", "gn491231.log"};
    const DayEntry today{MidnightOf({2026, 12, 12}), "", "gn261212.log"};
    const DayEntry yesterday{MidnightOf({2026, 12, 11}), "", "gn261211.log"};
    const struct {
        std::vector<DayEntry> days;
        int start;
    } cases[] = {
        {{future, today, yesterday}, 1},
        {{today, yesterday}, 0},
        {{future, yesterday}, 1},  // past midnight, before today's file is made
        {{future}, 0},
        {{}, -1},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(StartingDay(test.days, now), test.start) << test.days.size();
    }
}

TEST(DayList, ALabelTakesANewSizeAndKeepsItsDate) {
    // Only the suffix changes: 250000 / 1024 is about 244.1, so the label shows 245K, rounded up
    // as in SizeSuffix.
    EXPECT_EQ(WithSize("Today (103K)", 250000), "Today (245K)");
    EXPECT_EQ(WithSize("12 Dec 2026 (1K)", 2097152), "12 Dec 2026 (2M)");
}

TEST(DayList, AMissingOrEmptyDirectoryHasNoDays) {
    TempHome home;
    // A directory that does not exist gives an empty list, the same as an existing directory with
    // no day files.
    EXPECT_TRUE(ListDays(home.File("nowhere"), "hb", std::time(nullptr)).empty());
    EXPECT_TRUE(ListDays(home.Path(), "hb", std::time(nullptr)).empty());
}

}  // namespace
