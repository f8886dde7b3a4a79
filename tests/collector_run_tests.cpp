// The real collector binary, run end to end in a private installation.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/host_description.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The first line a run writes when the program is named "gannet". The renamed-copy test below
// shows that this line and the operating-system line appear only under that name.
const std::string kVersionLine = "Gannet Version " GANNET_VERSION_TEXT " starting";
// Twenty-two stars, the last line of every completed run. A log ending in this line shows that the
// pass was not cut short.
const std::string kStars = "**********************";

// Each test gets its own TempHome holding an "install" directory. The collector is copied into it
// and run there, and its day files appear in install/log. The machine settings live in the file
// machine.reg inside that home, which the version test edits by hand.
class CollectorRunTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(install); }

    // Copies the built collector under the given name, overwriting an earlier copy so a test can
    // install again. The name matters: the log's first column and the version lines depend on it.
    std::string Install(const std::string& name) {
        std::string program = install + "/" + name;
        fs::copy_file(GANNET_BINARY, program, fs::copy_options::overwrite_existing);
        return program;
    }

    // Concatenates every file in install/log in whatever order directory_iterator yields. Returns
    // an empty string when the collector has not created the directory yet.
    std::string DayLog() {
        std::string text;
        if (fs::exists(install + "/log")) {
            for (const auto& entry : fs::directory_iterator(install + "/log")) {
                text += ReadFile(entry.path().string());
            }
        }
        return text;
    }

    // The text column of every line, after checking the line's layout.
    std::vector<std::string> Texts(const std::string& program = "gannet") {
        // Each line must parse and carry the expected program name and letter 'I'. A malformed
        // line is reported and skipped, so the returned list is shorter and the caller's
        // comparison fails as well.
        std::vector<std::string> texts;
        for (const std::string& line : SplitCrLfLines(DayLog())) {
            std::optional<DayLogLine> parsed = ParseDayLogLine(line);
            EXPECT_TRUE(parsed) << line;
            if (parsed) {
                EXPECT_EQ(parsed->program, program) << line;
                EXPECT_EQ(parsed->letter, 'I') << line;
                texts.push_back(parsed->text);
            }
        }
        return texts;
    }

    // Returns "<missing>" when the key cannot be opened. ReadString leaves its target unchanged
    // for an absent value, so an absent value also yields "<missing>".
    std::string ReadSetting(const std::string& key, const std::string& name) {
        RegistryKey opened;
        std::string value = "<missing>";
        if (opened.Open(platform::kHkeyLocalMachine, key) == 0) {
            opened.ReadString(name, value);
        }
        return value;
    }

    // An ASSERT failure here returns only from this helper, not from the test. Create succeeds on
    // an existing Parameters key, which the PoolThreads loop relies on when it writes twice per
    // pass.
    void WriteParameter(const std::string& name, std::uint32_t value) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        ASSERT_EQ(parameters.WriteDword(name, value), 0);
    }

    // Polls up to 1000 times at 10 ms intervals, about ten seconds, rereading every day file on
    // each pass. The final ASSERT names the needle if it never appeared.
    void WaitForLogText(const std::string& needle) {
        for (int i = 0; i < 1000 && DayLog().find(needle) == std::string::npos; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_NE(DayLog().find(needle), std::string::npos) << needle;
    }

    // Declared before install because members are initialised in declaration order, and install's
    // initialiser calls home.File.
    TempHome home;
    std::string install = home.File("install");
};

TEST_F(CollectorRunTest, WithoutAccountsTheRunWritesItsFiveLinesAndItsSettings) {
    // On an empty store the run logs five lines and records InstallPath, but it does not create
    // Parameters.
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           kVersionLine, "Operating system is " + platform::HostDescription(),
                           "Starting 2 worker threads", "Gannet terminating", kStars}));
    EXPECT_EQ(ReadSetting(kGannetKeyPath, "InstallPath"), install);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), "<missing>");  // no Parameters key

    // Once a Parameters key exists, the next run records its Version there.
    WriteParameter("Logging", 0x37);
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), GANNET_VERSION_TEXT);
}

TEST_F(CollectorRunTest, TheVersionIsRewrittenOnlyWhenItDiffers) {
    const std::string hive = home.File("machine.reg");
    auto handWritten = [&](const std::string& version) {
        return "REGEDIT4\n\n; kept as long as nothing is rewritten\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet]\n"
               "\"InstallPath\"=\"" +
               install +
               "\"\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\n"
               "\"Version\"=\"" +
               version + "\"\n";
    };
    WriteFile(hive, handWritten(GANNET_VERSION_TEXT));
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    // The file is still byte-for-byte equal, comment line included, so a matching Version left the
    // hive unrewritten.
    EXPECT_EQ(ReadFile(hive), handWritten(GANNET_VERSION_TEXT));

    // A stale version makes the run replace the stored Version.
    WriteFile(hive, handWritten("0.9.0"));
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), GANNET_VERSION_TEXT);
}

TEST_F(CollectorRunTest, PoolThreadsChoosesTheNumberOfWorkers) {
    // Cases: with no PoolThreads value the run starts 2 workers, 0 starts 1, and 25 starts 25.
    // Values persist in the store across passes, so the unset case must come first.
    const std::vector<std::pair<std::optional<std::uint32_t>, std::string>> cases = {
        {std::nullopt, "Starting 2 worker threads"},
        {0, "Starting 1 worker threads"},
        {25, "Starting 25 worker threads"},
    };
    for (const auto& [setting, line] : cases) {
        // Clears earlier day files so Texts sees only this pass's run.
        fs::remove_all(install + "/log");
        WriteParameter("Logging", 0x37);
        if (setting) {
            WriteParameter("PoolThreads", *setting);
        }
        EXPECT_EQ(RunProcess({Install("gannet")}), 0);
        std::vector<std::string> texts = Texts();
        // Searched for rather than compared as a whole list, since the other lines vary with the
        // mask.
        EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    }
}

TEST_F(CollectorRunTest, UnderAnotherNameTheRunHasNoVersionLinesAndShowsItsName) {
    EXPECT_EQ(RunProcess({Install("gannetcopy")}), 0);
    EXPECT_EQ(Texts("gannetcopy"), (std::vector<std::string>{"Starting 2 worker threads",
                                                             "Gannet terminating", kStars}));
    // "gannetcopy" is ten characters, wider than the nine-column name field, so the letter follows
    // the name with no padding. Compare "gntests  I", where seven characters are padded to nine.
    EXPECT_EQ(DayLog().substr(0, 12), "gannetcopyI ");
}

TEST_F(CollectorRunTest, ASecondCopyExitsAtOnceWhileTheFirstRuns) {
    std::string program = Install("gannet");
    pid_t first = StartProcess({program});
    WaitForLogText("worker threads");
    // SIGSTOP is sent only after the first run has logged its workers line.
    kill(first, SIGSTOP);  // holds the first run in the middle of its pass
    std::string before = DayLog();
    // The second run exits with 0 and the log stays identical, so it detected the running copy and
    // wrote nothing.
    EXPECT_EQ(RunProcess({program}), 0);
    EXPECT_EQ(DayLog(), before);
    kill(first, SIGCONT);
    EXPECT_EQ(WaitForProcess(first), 0);
    EXPECT_EQ(Texts().back(), kStars);
}

TEST_F(CollectorRunTest, ACopyStartedAfterAKilledRunRunsNormally) {
    std::string program = Install("gannet");
    pid_t first = StartProcess({program});
    WaitForLogText("worker threads");
    kill(first, SIGKILL);
    // A shell-style status of 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(WaitForProcess(first), 128 + SIGKILL);
    EXPECT_EQ(RunProcess({program}), 0);
    std::vector<std::string> texts = Texts();
    // Two workers lines show the second run went through a full pass, so the killed run's presence
    // did not outlive the process.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Starting 2 worker threads"), 2);
    EXPECT_EQ(texts.back(), kStars);
}

}  // namespace
