// The work queue and the worker pool, with sessions that record when they run.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "collector/pop3/pop_session.h"
#include "collector/run/collection_run.h"
#include "collector/run/pool_thread.h"
#include "collector/run/work_queue.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/counting_semaphore.h"
#include "tests/support/temp_home.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What the probe sessions of one test saw.
struct Observations {
    // Guards startOrder, which the workers append to concurrently.
    std::mutex mutex;
    std::vector<int> startOrder;
    // running counts the Run calls in progress, and mostAtOnce keeps the highest value running
    // reached.
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

// A ProbeSession enqueues itself in its constructor and releases completion once in its
// destructor, whether it ran or was discarded. The tests allocate with new and never delete, so
// each release count shows that the queue or pool destroyed the session.
class ProbeSession final : public QueuedSession {
  public:
    ProbeSession(int index, Observations& seen, platform::CountingSemaphore& completion)
        : index_(index), seen_(seen), completion_(completion) {
        EXPECT_TRUE(Enqueue(this));
    }
    ~ProbeSession() override { completion_.Release(); }

    void Run() override {
        {
            std::lock_guard<std::mutex> lock(seen_.mutex);
            seen_.startOrder.push_back(index_);
        }
        int now = ++seen_.running;
        int most = seen_.mostAtOnce;
        // The loop raises mostAtOnce only while now is larger. A failed compare_exchange_weak
        // reloads most, so the loop also ends when another thread has already stored a value at
        // least as high.
        while (now > most && !seen_.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        // The 150 ms pause keeps the sessions running long enough to overlap, so the pool's limit
        // can be observed.
        std::this_thread::sleep_for(milliseconds(150));
        --seen_.running;
    }

  private:
    int index_;
    Observations& seen_;
    platform::CountingSemaphore& completion_;
};

// Takes every release still pending without waiting and returns how many there were. Zero after
// the expected acquisitions means no session released twice.
int Completions(platform::CountingSemaphore& completion) {
    int count = 0;
    while (completion.TryAcquireFor(milliseconds(0))) {
        ++count;
    }
    return count;
}

class PoolTest : public ::testing::Test {
  protected:
    // Writes the PoolThreads DWORD under the parameters key, inside the temporary home that
    // TempHome provides.
    void SetPoolThreads(std::uint32_t threads) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        ASSERT_EQ(parameters.WriteDword("PoolThreads", threads), 0);
    }

    TempHome home;
    platform::CountingSemaphore completion{0, 9999};
};

TEST_F(PoolTest, FiveSessionsOnTwoWorkersRunTwoAtATimeInIndexOrder) {
    Observations seen;
    InitQueue();
    ASSERT_EQ(StartPool(), 2);  // no PoolThreads value: the default
    for (int index = 0; index < 5; ++index) {
        new ProbeSession(index, seen, completion);
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(completion.TryAcquireFor(milliseconds(10000)));
    }
    StopPool();
    DestroyQueue();
    EXPECT_EQ(seen.mostAtOnce.load(), 2);
    // Taken from the queue in index order, two at a time: of two sessions
    // taken together by the two workers, either may note its start first.
    std::vector<int> sorted = seen.startOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
    for (std::size_t position = 0; position < seen.startOrder.size(); ++position) {
        // Two workers take the sessions in pairs, so each session's start position is at most one
        // away from its index.
        EXPECT_LE(std::abs(seen.startOrder[position] - static_cast<int>(position)), 1)
            << "started at " << position << ": session " << seen.startOrder[position];
    }
    EXPECT_EQ(Completions(completion), 0);  // exactly once each
}

// No pool is started, so nothing runs. DestroyQueue discards the three probes and the PopSession,
// and each releases its count exactly once (4).
TEST_F(PoolTest, SessionsStillQueuedAtTheEndReleaseTheirCountOnce) {
    Observations seen;
    InitQueue();
    for (int index = 0; index < 3; ++index) {
        new ProbeSession(index, seen, completion);
    }
    new PopSession(3, completion);
    DestroyQueue();
    EXPECT_TRUE(seen.startOrder.empty());
    EXPECT_EQ(Completions(completion), 4);
}

TEST_F(PoolTest, AQueuedPopSessionRunsAndReleasesItsCountOnce) {
    InitQueue();
    ASSERT_EQ(StartPool(), 2);
    new PopSession(0, completion);
    EXPECT_TRUE(completion.TryAcquireFor(milliseconds(10000)));
    StopPool();
    DestroyQueue();
    EXPECT_EQ(Completions(completion), 0);
}

TEST_F(PoolTest, IdleWorkersAreWokenAtOnceWhenThePoolStops) {
    // With 25 workers, waiting for each half-second poll in turn would exceed the 2-second bound
    // checked below.
    SetPoolThreads(25);
    InitQueue();
    ASSERT_EQ(StartPool(), 25);
    Clock::time_point start = Clock::now();
    StopPool();
    // Waiting for each worker's half-second poll in turn takes seconds; a
    // worker that ignored its flag would take the full five-second wait.
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    DestroyQueue();
}

// Collection2 is missing, so only Collection0 and Collection1 are queued and Collection3 is never
// reached. With no pool started, DestroyQueue then releases both.
TEST_F(PoolTest, AccountsAreQueuedUpToTheFirstMissingNumber) {
    for (const char* account : {"Collection0", "Collection1", "Collection3"}) {
        RegistryKey key;
        ASSERT_EQ(
            key.Create(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + "\\" + account),
            0);
    }
    InitQueue();
    EXPECT_EQ(QueueAccountSessions(completion), 2);
    DestroyQueue();
    EXPECT_EQ(Completions(completion), 2);
}

}  // namespace
