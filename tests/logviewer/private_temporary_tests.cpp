// The viewer's private temporary files: removed on every way out of the
// process, and those of viewers killed outright removed at the next start.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "logviewer/model/private_temporary.h"
#include "tests/support/temp_home.h"

namespace {

// TMPDIR pointed at a directory of the test's own while it lives.
class PrivateTemporaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmpdir_ = old != nullptr ? old : "";
        setenv("TMPDIR", home_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        }
    }
    std::size_t Files() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
            count += entry.path().filename().string().rfind("hbl", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    TempHome home_;
    std::string oldTmpdir_;
};

TEST_F(PrivateTemporaryTest, PrivateAndRemovedAtItsEnd) {
    std::string path;
    {
        PrivateTemporary file;
        path = file.Path();
        ASSERT_EQ(path.rfind(home_.Path() + "/hbl", 0), 0u);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A child process makes two files and ends each way a viewer may end: the
// files are gone afterwards, and it died of the signal it was sent.
TEST_F(PrivateTemporaryTest, RemovedOnExitAndOnEveryEndingSignal) {
    struct Ending {
        int signal;  // 0: exit(1), as when the display connection is lost
    };
    for (const Ending ending : {Ending{0}, Ending{SIGTERM}, Ending{SIGINT}, Ending{SIGHUP},
                                Ending{SIGQUIT}, Ending{SIGABRT}}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto* filtered = new PrivateTemporary;  // never destroyed: no clean-up by scope
            auto* transfer = new PrivateTemporary;
            const char made = !filtered->Path().empty() && !transfer->Path().empty() ? 'y' : 'n';
            (void)!write(ready[1], &made, 1);
            if (ending.signal == 0) {
                std::exit(1);
            }
            pause();
            _exit(0);
        }
        close(ready[1]);
        char made = 0;
        ASSERT_EQ(read(ready[0], &made, 1), 1);
        close(ready[0]);
        EXPECT_EQ(made, 'y');
        if (ending.signal != 0) {
            EXPECT_EQ(Files(), 2u);
            kill(child, ending.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (ending.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << ending.signal;
        }
        EXPECT_EQ(Files(), 0u) << ending.signal;
    }
}

// At start: a file no viewer holds is removed once it is older than a
// minute; one that a running viewer holds, or that is that young, stays.
TEST_F(PrivateTemporaryTest, StaleFilesOfDeadViewersAreRemovedAtStart) {
    const auto make = [this](const std::string& name, bool old) {
        const std::string path = home_.File(name);
        WriteFile(path, "filtered lines\r\n");
        if (old) {
            utimbuf times{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
            utime(path.c_str(), &times);
        }
        return path;
    };
    const std::string stale = make("hblAb12Cd", true);
    const std::string young = make("hblYoung1", false);
    const std::string held = make("hblHeld12", true);
    const std::string other = make("hbl-notes.txt", true);
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);  // as a running viewer holds its files
    RemoveStaleTemporaries();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(young));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(other));
    close(holder);
}

}  // namespace
