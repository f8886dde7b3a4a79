/*
 * Tests the per-account tally: the summary and check lines made from its counts, the counting that
 * runs inside a thread's TallyScope, and how a run's exit status follows from its accounts'
 * tallies. The Count functions and error lines logged through LogFormat go to the innermost live
 * scope of the calling thread. Counts made with no scope are dropped, and a scope's Result can be
 * read while it is still counting.
 */
#include "collector/run/account_tally.h"

#include <thread>

#include <gtest/gtest.h>

#include "collector/run/exit_status.h"
#include "common/event_log.h"

namespace {

TEST(AccountTally, TheSummaryLineSaysCollectedOrFailedAndEveryCount) {
    // Fields in order: relayed, refused, left on the server, errors, first error. With one error
    // the line says "error", not "errors".
    AccountTally tally{12, 0, 3, 0, ""};
    EXPECT_EQ(SummaryLine(AccountName("alice", "pop.example.com"), tally),
              "alice@pop.example.com: collected, 12 relayed, 0 refused, 3 left on the server, 0 "
              "errors");
    tally.refused = 1;
    tally.errors = 1;
    EXPECT_EQ(SummaryLine("alice@pop.example.com:995", tally),
              "alice@pop.example.com:995: failed, 12 relayed, 1 refused, 3 left on the server, 1 "
              "error");
}

TEST(AccountTally, TheCheckLineSaysOkOrTheFirstError) {
    // An empty tally gives "OK" followed by the caller's detail. Otherwise the first error is
    // shown, and any further errors are counted in parentheses, so three errors read "(and 2 more
    // errors)".
    EXPECT_EQ(CheckLine("ann@pop.example.com", {}, "3 messages, 4120 octets"),
              "ann@pop.example.com: OK, 3 messages, 4120 octets");
    EXPECT_EQ(CheckLine("ann@pop.example.com", {0, 0, 0, 1, "Pop response -ERR no"}, ""),
              "ann@pop.example.com: failed: Pop response -ERR no");
    EXPECT_EQ(CheckLine("ann@pop.example.com", {0, 0, 0, 3, "Pop response -ERR no"}, ""),
              "ann@pop.example.com: failed: Pop response -ERR no (and 2 more errors)");
}

// A warning never counts; a line on another thread is not this session's.
TEST(AccountTally, ErrorLinesOfTheThreadCountAsErrorsWarningsDoNot) {
    // firstError is set by the first error line and is not replaced later. A line flagged both
    // error and warning counts as an error, so the total is 2.
    EventLog log;
    TallyScope scope;
    CountRelayed();
    CountRelayed();
    CountRefused();
    CountLeft();
    LogFormat(log, kLogError, "one %d", 1);
    EXPECT_EQ(scope.Result().firstError, "one 1");
    LogFormat(log, kLogWarning, "a warning");
    LogFormat(log, kLogError | kLogWarning, "both");
    // The error logged on another thread is not counted by this thread's scope.
    std::thread([&log] { LogFormat(log, kLogError, "another session's"); }).join();
    const AccountTally tally = scope.Result();
    EXPECT_EQ(tally.relayed, 2);
    EXPECT_EQ(tally.refused, 1);
    EXPECT_EQ(tally.left, 1);
    EXPECT_EQ(tally.errors, 2);
    EXPECT_TRUE(tally.Failed());
}

// While the inner scope lives it takes the counts. The outer scope gets them again once the inner
// one has ended.
TEST(AccountTally, CountsOutsideAScopeGoNowhereAndScopesNest) {
    CountRelayed();  // no session: nothing to count into, no crash
    TallyScope outer;
    {
        TallyScope inner;
        CountRelayed();
        EXPECT_EQ(inner.Result().relayed, 1);
    }
    EXPECT_EQ(outer.Result().relayed, 0);
    CountRelayed();
    EXPECT_EQ(outer.Result().relayed, 1);
}

// An empty run counts as collected. Any failed account among good ones gives SomeFailed, and only
// failed accounts give NoneCollected.
TEST(ExitStatus, TheRunsStatusFollowsItsAccounts) {
    const AccountTally good{1, 0, 0, 0, ""};
    const AccountTally bad{0, 0, 0, 2, "Pop response -ERR no"};
    const std::vector<std::pair<std::vector<AccountTally>, ExitStatus>> cases = {
        {{}, kExitCollected},
        {{good}, kExitCollected},
        {{good, good}, kExitCollected},
        {{good, bad}, kExitSomeFailed},
        {{bad, good, good}, kExitSomeFailed},
        {{bad}, kExitNoneCollected},
        {{bad, bad}, kExitNoneCollected},
    };
    for (const auto& [tallies, status] : cases) {
        EXPECT_EQ(StatusOfRun(tallies), status) << tallies.size();
    }
}

}  // namespace
