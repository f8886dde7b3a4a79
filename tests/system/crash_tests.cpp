// The real collector between Dovecot and a real SMTP server, killed with
// SIGKILL at random moments of its passes and then left to finish: every
// message arrives, and each kill costs at most the one message in flight.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/mail_load.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

constexpr int kMessages = 200;
constexpr int kKills = 15;

// GANNET_CRASH_SEED repeats a failure; the seed is in every failure message.
unsigned Seed() {
    const char* seed = std::getenv("GANNET_CRASH_SEED");
    return seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261212u;
}

int DeliveriesLogged(const std::string& directory) {
    int count = 0;
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(directory + "/log", ignored)) {
        const std::string text = ReadFile(file.path().string());
        for (std::size_t at = text.find("Message delivered"); at != std::string::npos;
             at = text.find("Message delivered", at + 1)) {
            ++count;
        }
    }
    return count;
}

// Starts a run and kills it once it has relayed a random number of further
// messages, a random moment later; whether it was still running then.
bool KillARun(const MailLoad& load, std::mt19937& random) {
    const int before = DeliveriesLogged(load.InstallDirectory());
    const int target = before + std::uniform_int_distribution<int>(1, 25)(random);
    const auto extra =
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
    const pid_t run = load.Start();
    int status = 0;
    while (DeliveriesLogged(load.InstallDirectory()) < target) {
        if (waitpid(run, &status, WNOHANG) == run) {
            return false;  // it finished first
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(extra);
    if (waitpid(run, &status, WNOHANG) == run) {
        return false;
    }
    kill(run, SIGKILL);
    WaitForProcess(run);
    return true;
}

bool JournalLeft(const std::string& directory) {
    for (const auto& file : std::filesystem::directory_iterator(directory)) {
        if (file.path().extension() == ".jnl") {
            return true;
        }
    }
    return false;
}

class CrashTest : public ::testing::TestWithParam<int> {};

// Routed by Delivered-To, so that the Message-Id rule (To/Cc routing only)
// does not hide what the journal must do by itself.
TEST_P(CrashTest, KilledAtRandomEveryMessageArrivesAndEachKillCostsAtMostOneCopy) {
    const int leavingAccounts = GetParam();
    const unsigned seed = Seed() + static_cast<unsigned>(leavingAccounts);
    std::mt19937 random(seed);
    TempHome home;
    MailLoad load(home, {1, kMessages, leavingAccounts, 1, "Delivered-To:"});
    int kills = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        kills += KillARun(load, random) ? 1 : 0;
    }
    ASSERT_EQ(load.Run(), 0);
    const MailLoad::Tally tally = load.CountDeliveries();
    std::printf("%d messages, %d kills during a pass: %d missing, %d duplicate deliveries\n",
                kMessages, kills, tally.missing, tally.duplicates);
    EXPECT_EQ(tally.missing, 0) << "seed " << seed;
    EXPECT_LE(tally.duplicates, kills) << "seed " << seed;
    EXPECT_GT(kills, kKills / 2) << "seed " << seed << ": too few kills hit a run";
    EXPECT_FALSE(JournalLeft(load.InstallDirectory()));
    // A further run has nothing left to relay.
    ASSERT_EQ(load.Run(), 0);
    EXPECT_EQ(load.CountDeliveries().duplicates, tally.duplicates);
}

INSTANTIATE_TEST_SUITE_P(DeletingAndLeavingMail, CrashTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& run) {
                             return run.param == 0 ? "Deleting" : "LeavingOnTheServer";
                         });

}  // namespace
