/*
 * Gives each test its own day-log directory inside the temporary home and enables every entry type
 * through the machine's parameters key. It then restarts logging after writing them. LogEntries
 * parses every file in the directory back into "letter text" entries, and LogTexts strips the
 * letter.
 */
#include "tests/support/logged_test.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "common/event_log_testing.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/day_log.h"

void LoggedTest::SetUp() {
    logDirectory = home.File("log");
    mkdir(logDirectory.c_str(), 0755);
    WriteParameter("LogPath", logDirectory);
    WriteParameter("Logging", 0xffffu);
    // Restarted only after both parameters are written, so the restart sees the new path and mask.
    RestartLogForTesting();
}

void LoggedTest::TearDown() {
    RestartLogForTesting();
}

std::vector<std::string> LoggedTest::LogEntries() {
    std::set<std::string> files;  // day files sort by date
    for (const auto& entry : std::filesystem::directory_iterator(logDirectory)) {
        files.insert(entry.path().string());
    }
    std::vector<std::string> entries;
    for (const std::string& file : files) {
        for (const std::string& line : SplitCrLfLines(ReadFile(file))) {
            std::optional<DayLogLine> parsed = ParseDayLogLine(line);
            // A line the parser rejects fails the test but is skipped, so the lines after it are
            // still collected.
            EXPECT_TRUE(parsed) << line;
            if (parsed) {
                // For example, letter E with text "x" becomes "E x", and LogTexts' substr(2) turns
                // it back into "x".
                entries.push_back(std::string(1, parsed->letter) + " " + parsed->text);
            }
        }
    }
    return entries;
}

std::vector<std::string> LoggedTest::LogTexts() {
    std::vector<std::string> texts;
    for (const std::string& entry : LogEntries()) {
        texts.push_back(entry.substr(2));
    }
    return texts;
}

void LoggedTest::WriteParameter(const std::string& name, std::uint32_t value) {
    RegistryKey parameters;
    // ASSERT_EQ in a void helper returns only from this helper, not from the calling test.
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    ASSERT_EQ(parameters.WriteDword(name, value), 0);
}

void LoggedTest::WriteParameter(const std::string& name, const std::string& value) {
    RegistryKey parameters;
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    ASSERT_EQ(parameters.WriteString(name, value), 0);
}
