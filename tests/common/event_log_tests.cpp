// The day log: exact line bytes, letters, mask rules, directory, day switch,
// and many writers at once. The test program is called "gntests" so that its
// name fills the first column like the collector's does.
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/event_log.h"
#include "common/event_log_testing.h"
#include "common/log_directory.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/install_path.h"
#include "platform/thread_id.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

// Builds a time_t from local calendar fields. tm_isdst = -1 lets mktime decide on daylight saving,
// so the printed local hour matches the one given.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The clock the writer sees: a list of instants handed out one per reading;
// the last one repeats.
std::vector<std::time_t> gInstants;
// Atomic because several writer threads can read the clock at once. Each reading claims the next
// index.
std::atomic<std::size_t> gReadings{0};

// Past the end of the list the index clamps to the last entry. With three instants, the fifth
// reading returns the third.
std::time_t ScriptedClock() {
    std::size_t reading = gReadings++;
    return gInstants[std::min(reading, gInstants.size() - 1)];
}

// Each test gets a fresh TempHome with a "logs" directory, plus a scripted clock fixed by SetUp.
// DayFile's default name is the day file for that instant.
class EventLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logDirectory = home.File("logs");
        ASSERT_EQ(mkdir(logDirectory.c_str(), 0755), 0);
        UseClock({LocalTime(2004, 3, 15, 9, 15, 2)});
    }

    // Restores the real clock and restarts the log, so no scripted clock or loaded settings carry
    // into the next test.
    void TearDown() override {
        SetLogClockForTesting(nullptr);
        RestartLogForTesting();
    }

    // Resets the reading counter so each new script starts at its first instant.
    void UseClock(std::vector<std::time_t> instants) {
        gInstants = std::move(instants);
        gReadings = 0;
        SetLogClockForTesting(&ScriptedClock);
    }

    // Parameters with LogPath pointing into the test's directory, plus extra settings.
    void Configure(const std::string& logPath, std::optional<std::uint32_t> logging) {
        // After writing the values, RestartLogForTesting makes the log take up the new LogPath and
        // Logging. Leaving Logging absent is a mask case of its own.
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        ASSERT_EQ(parameters.WriteString("LogPath", logPath), 0);
        if (logging) {
            ASSERT_EQ(parameters.WriteDword("Logging", *logging), 0);
        }
        RestartLogForTesting();
    }

    std::string DayFile(const std::string& name = "GN040315.log") {
        return ReadFile(logDirectory + "/" + name);
    }

    TempHome home;
    std::string logDirectory;
};

// Layout: name padded to nine columns, letter, time, thread as 0x plus eight hex digits, text,
// CRLF. The text starts at index 31 = 9 + 1 + 1 + 8 + 1 + 10 + 1.
TEST_F(EventLogTest, ALineHasTheExactLayout) {
    Configure(logDirectory, 0xffff);
    EventLog log;
    LogFormat(log, kLogInformation, "Starting %d worker threads", 2);
    char thread[16];
    std::snprintf(thread, sizeof thread, "0x%08x", platform::CurrentThreadId());
    EXPECT_EQ(DayFile(),
              "gntests  I 09:15:02 " + std::string(thread) + " Starting 2 worker threads\r\n");
}

// A day file may hold relayed mail (the POP3 exchange).
TEST_F(EventLogTest, ADayFileIsNotForEveryAccountToRead) {
    Configure(logDirectory, 0xffff);
    // Under umask 022 a file created with 0666 would end up 0644. The expected 0640 shows other
    // accounts get no access.
    const mode_t previous = umask(022);
    EventLog log;
    LogFormat(log, kLogInformation, "first line");
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat((logDirectory + "/GN040315.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(EventLogTest, EachTypeGetsItsLetter) {
    // The trailing separator here also shows that a LogPath ending in '/' works.
    Configure(logDirectory + "/", 0xffff);
    // Mixed bits 0x0003, the unlisted 0x0800, and 0x1000 all print '!', while 0x10004 prints 'I'
    // like plain 0x0004.
    const std::vector<std::pair<unsigned, char>> letters = {
        {0x0001, 'E'}, {0x0002, 'W'}, {0x0004, 'I'}, {0x0010, '<'}, {0x0020, '>'},
        {0x0040, '*'}, {0x0080, '*'}, {0x0100, '*'}, {0x0200, '*'}, {0x0400, 'D'},
        {0x1000, '!'}, {0x2000, '~'}, {0x0003, '!'}, {0x0800, '!'}, {0x10004, 'I'},
    };
    EventLog log;
    for (const auto& [type, letter] : letters) {
        log.WriteEntry(type, "x");
    }
    std::vector<std::string> lines = SplitCrLfLines(DayFile());
    ASSERT_EQ(lines.size(), letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(lines[i][9], letters[i].second) << "type " << std::hex << letters[i].first;
    }
}

// parameters says whether a Parameters key is made, logging is its Logging value or absent, and
// written holds the types expected in the file.
struct MaskCase {
    const char* name;
    bool parameters;
    std::optional<std::uint32_t> logging;
    std::set<unsigned> written;
};

// Without Parameters only 0x1 to 0x20 are written. With Parameters, 0x1000 and 0x2000 appear in
// every case, and an absent Logging adds the same five types as the no-Parameters case.
TEST_F(EventLogTest, TheMaskSelectsTheTypesWritten) {
    const std::vector<unsigned> types = {0x1,  0x2,   0x4,   0x10,   0x20,
                                         0x40, 0x100, 0x400, 0x1000, 0x2000};
    const std::vector<MaskCase> cases = {
        {"Parameters missing", false, std::nullopt, {0x1, 0x2, 0x4, 0x10, 0x20}},
        {"Logging 0", true, 0u, {0x1000, 0x2000}},
        {"Logging absent", true, std::nullopt, {0x1, 0x2, 0x4, 0x10, 0x20, 0x1000, 0x2000}},
        {"Logging 0x140", true, 0x140u, {0x40, 0x100, 0x1000, 0x2000}},
    };
    for (const MaskCase& test : cases) {
        // A fresh TempHome per case, so the first case starts with an empty store.
        TempHome machine;
        if (test.parameters) {
            Configure(logDirectory, test.logging);
        } else {
            RestartLogForTesting();  // no registry at all: the log goes beside the program
        }
        const std::string dayFile = test.parameters
                                        ? logDirectory + "/GN040315.log"
                                        : platform::InstallDirectory() + "/log/GN040315.log";
        std::set<unsigned> written;
        {
            EventLog log;
            for (unsigned type : types) {
                char text[32];
                std::snprintf(text, sizeof text, "%s %x", test.name, type);
                log.WriteEntry(type, text);
            }
        }
        std::string text = ReadFile(dayFile);
        for (unsigned type : types) {
            char needle[32];
            // The trailing CRLF keeps " Logging 0 1" from matching the line for type 10 (" Logging
            // 0 10").
            std::snprintf(needle, sizeof needle, " %s %x\r\n", test.name, type);
            if (text.find(needle) != std::string::npos) {
                written.insert(type);
            }
        }
        EXPECT_EQ(written, test.written) << test.name;
        // Cases that share a day file must each start from an empty one.
        std::filesystem::remove(dayFile);
    }
}

TEST_F(EventLogTest, ALineBreakInsideATextCannotStartALineOfItsOwn) {
    Configure(logDirectory, std::nullopt);
    EventLog log;
    LogFormat(log, kLogInformation, "< 250 ok\ngannet   E 09:15:02 0x00000001 forged\r\n");
    std::vector<std::string> lines = SplitCrLfLines(DayFile());
    ASSERT_EQ(lines.size(), 1u);
    // Both the bare \n and the final \r\n become spaces, leaving "ok " in the middle and two
    // spaces at the end.
    EXPECT_EQ(lines[0].substr(31), "< 250 ok gannet   E 09:15:02 0x00000001 forged  ");
}

TEST_F(EventLogTest, ReportsNameTheSourceAndLine) {
    Configure(logDirectory, std::nullopt);
    EventLog keepsTheMaskLoaded;
    // A system error prints the code in hex with letter '!'. A memory error keeps only the part of
    // the path after its last '/'.
    ReportSystemError("gannet", 17, 0x1f);
    ReportMemoryError("some/dir/PopSession", 203);
    std::vector<std::string> lines = SplitCrLfLines(DayFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(9, 2), "! ");
    EXPECT_EQ(lines[0].substr(31), "System error 0x1f at line 17 of gannet");
    EXPECT_EQ(lines[1].substr(31), "Memory allocation error at line 203 of PopSession");
}

TEST_F(EventLogTest, TextIsWrittenWholeUpTo511CharactersAndCutBeyond) {
    Configure(logDirectory, std::nullopt);
    EventLog log;
    // 511 characters are written whole. From the 512th on, text is dropped, so "lost" never
    // appears.
    const std::string exact(511, 'a');
    const std::string longer = std::string(511, 'b') + "lost";
    LogFormat(log, kLogError, "%s", exact.c_str());
    LogFormat(log, kLogError, "%s", longer.c_str());
    std::vector<std::string> lines = SplitCrLfLines(DayFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(31), exact);
    EXPECT_EQ(lines[1].substr(31), std::string(511, 'b'));
}

TEST_F(EventLogTest, LogPathGetsASeparatorOnlyWhenItLacksOne) {
    EXPECT_EQ(LogDirectoryFromLogPath("/var/log/gannet"), "/var/log/gannet/");
    EXPECT_EQ(LogDirectoryFromLogPath("/var/log/gannet/"), "/var/log/gannet/");
    // An empty path becomes the root directory.
    EXPECT_EQ(LogDirectoryFromLogPath(""), "/");
    for (const std::string& logPath : {logDirectory, logDirectory + "/"}) {
        Configure(logPath, std::nullopt);
        EventLog log;
        LogFormat(log, kLogInformation, "to %s", logPath.c_str());
        EXPECT_NE(DayFile().find("to " + logPath + "\r\n"), std::string::npos);
    }
}

TEST_F(EventLogTest, AMissingLogPathDirectoryLosesTheLineQuietly) {
    // The writer does not create a missing directory, and the line is dropped with no error.
    Configure(logDirectory + "/missing", std::nullopt);
    EventLog log;
    LogFormat(log, kLogError, "lost");
    EXPECT_FALSE(std::filesystem::exists(logDirectory + "/missing"));
    ASSERT_EQ(mkdir((logDirectory + "/missing").c_str(), 0755), 0);
    // The file is opened afresh for each line, so the directory made in the meantime is found.
    LogFormat(log, kLogError, "found");  // the next line tries again
    EXPECT_NE(ReadFile(logDirectory + "/missing/GN040315.log").find("found"), std::string::npos);
}

TEST_F(EventLogTest, TheFirstLineAfterMidnightOpensTheNewDaysFile) {
    Configure(logDirectory, std::nullopt);
    // Readings: time stamp of line 1, its file; stamp of line 2 (just before
    // midnight), its file (just after); stamp and file of line 3.
    UseClock({LocalTime(2004, 3, 15, 23, 59, 58), LocalTime(2004, 3, 15, 23, 59, 58),
              LocalTime(2004, 3, 15, 23, 59, 59), LocalTime(2004, 3, 16, 0, 0, 0),
              LocalTime(2004, 3, 16, 0, 0, 1)});
    EventLog log;
    LogFormat(log, kLogInformation, "before");
    LogFormat(log, kLogInformation, "straddling");
    LogFormat(log, kLogInformation, "after");
    std::vector<std::string> old = SplitCrLfLines(DayFile("GN040315.log"));
    std::vector<std::string> next = SplitCrLfLines(DayFile("GN040316.log"));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].substr(11, 8) + old[0].substr(30), "23:59:58 before");
    ASSERT_EQ(next.size(), 2u);
    // Stamped 23:59:59 yet filed in the new day's file, because the file name comes from the
    // line's later reading.
    EXPECT_EQ(next[0].substr(11, 8) + next[0].substr(30), "23:59:59 straddling");
    EXPECT_EQ(next[1].substr(11, 8) + next[1].substr(30), "00:00:01 after");
}

// Every line whole and well formed, and each writer's lines all present.
void ExpectAllLines(const std::string& text, const std::map<std::string, int>& expected) {
    // Tag mapped to the line numbers seen. A set counts a repeated number once, so a size equal to
    // the count means every number 0 to count-1 arrived.
    std::map<std::string, std::set<int>> seen;
    for (const std::string& line : SplitCrLfLines(text)) {
        std::optional<DayLogLine> parsed = ParseDayLogLine(line);
        // A line torn by another writer fails to parse. The ASSERT then ends the check at the
        // first bad line.
        ASSERT_TRUE(parsed) << line;
        ASSERT_EQ(parsed->letter, 'I') << line;
        std::size_t space = parsed->text.find(" line ");
        ASSERT_NE(space, std::string::npos) << line;
        seen[parsed->text.substr(0, space)].insert(std::stoi(parsed->text.substr(space + 6)));
    }
    for (const auto& [tag, count] : expected) {
        EXPECT_EQ(seen[tag].size(), static_cast<std::size_t>(count)) << tag;
    }
}

// Two helper processes write 1500 lines each and six threads write 400 each, all to one file at
// the same time.
TEST_F(EventLogTest, ThreadsAndProcessesAppendWholeLinesToOneFile) {
    Configure(logDirectory, std::nullopt);
    SetLogClockForTesting(nullptr);  // the other processes use the real date too
    constexpr int kLines = 400;
    pid_t other = StartProcess({GANNET_TEST_HELPER, "log-writer", "process", "1500"});
    pid_t another = StartProcess({GANNET_TEST_HELPER, "log-writer", "helper", "1500"});
    std::vector<std::thread> threads;
    std::map<std::string, int> expected = {{"process", 1500}, {"helper", 1500}};
    for (int t = 0; t < 6; ++t) {
        std::string tag = "thread" + std::string(1, static_cast<char>('a' + t));
        expected[tag] = kLines;
        // Each thread owns its own EventLog, so whole lines depend on the writer rather than on a
        // shared object.
        threads.emplace_back([tag] {
            EventLog log;
            for (int i = 0; i < kLines; ++i) {
                LogFormat(log, kLogInformation, "%s line %d", tag.c_str(), i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(WaitForProcess(other), 0);
    ASSERT_EQ(WaitForProcess(another), 0);
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(logDirectory)) {
        files += ReadFile(entry.path().string());  // a run across midnight spans two files
    }
    ExpectAllLines(files, expected);
}

}  // namespace
