// "Go to Time": the time typed, the time stamp of a line in both writer
// layouts, and the binary search over lines some of which have no time.
#include <gtest/gtest.h>

#include <random>

#include "logviewer/model/time_jump.h"

namespace {

TEST(TimeJump, ATimeIsTypedAsHoursAndMinutesWithOrWithoutSeconds) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"10:05", 36300},    {"10:05:07", 36307}, {"9:05", 32700}, {" 23:59:59 ", 86399},
        {"00:00", 0},        {"24:00", {}},       {"10:60", {}},   {"10:05:60", {}},
        {"10:5", {}},        {"10:05:7", {}},     {"10", {}},      {"", {}},
        {"10:05:07:01", {}}, {"a10:05", {}},      {"10:05x", {}},  {"100:05", {}},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(ParseTimeOfDay(text), seconds) << text;
    }
    EXPECT_EQ(FormatTimeOfDay(36307), "10:05:07");
}

TEST(TimeJump, TheTimeStampOfALineInEitherLayout) {
    EXPECT_EQ(TimeOfLine("gannet   E 10:05:07 0x00000001 text"), 36307);
    EXPECT_EQ(TimeOfLine("tideview S 23:00:00 0x00000001 text"), 82800);
    EXPECT_EQ(TimeOfLine("gannet   E 10:05:07"), 36307);
    EXPECT_EQ(TimeOfLine("gannet   E 10:05:0"), std::nullopt);
    EXPECT_EQ(TimeOfLine("    a continued text without a stamp"), std::nullopt);
    EXPECT_EQ(TimeOfLine("gannet   E 1x:05:07 0x1"), std::nullopt);
    EXPECT_EQ(TimeOfLine("gannet   E 10-05-07 0x1"), std::nullopt);
    EXPECT_EQ(TimeOfLine("gannet   E 25:05:07 0x1"), std::nullopt);
}

// Against a plain scan: days of every length up to 40 lines, times that
// never go down, and runs of lines without one, for every time asked.
TEST(TimeJump, TheBinarySearchFindsWhatAScanFindsAndSkipsLinesWithoutATime) {
    std::mt19937 random(7);
    for (int day = 0; day < 400; ++day) {
        const std::size_t count = static_cast<std::size_t>(day % 41);
        std::vector<std::optional<std::int64_t>> times;
        std::int64_t time = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (random() % 3 == 0) {
                times.push_back(std::nullopt);
            } else {
                time += static_cast<std::int64_t>(random() % 3);
                times.push_back(time);
            }
        }
        const auto timeOf = [&times](std::size_t line) { return times.at(line); };
        for (std::int64_t target = -1; target <= time + 1; ++target) {
            std::optional<std::size_t> expected;
            for (std::size_t i = 0; i < count && !expected; ++i) {
                if (times[i] && *times[i] >= target) {
                    expected = i;
                }
            }
            EXPECT_EQ(FirstLineAtOrAfter(count, timeOf, target), expected)
                << "day " << day << " target " << target;
        }
    }
    // A large day is answered with a few dozen lines read.
    std::size_t asked = 0;
    const auto everySecond = [&asked](std::size_t line) -> std::optional<std::int64_t> {
        ++asked;
        return line % 2 == 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(line))
                             : std::nullopt;
    };
    EXPECT_EQ(FirstLineAtOrAfter(10'000'000, everySecond, 5'000'001), 5'000'002u);
    EXPECT_LT(asked, 100u);
}

}  // namespace
