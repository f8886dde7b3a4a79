#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "collector/run/worker_thread.h"
#include "platform/counting_semaphore.h"

// A pool worker: takes the oldest queued session, runs it, destroys it, and
// looks at its stop flag at least every half second while idle.
class PoolThread final : public WorkerThread {
  public:
    // A running worker, or nullptr when no thread could be started.
    static PoolThread* Launch();

    unsigned Run() override;

    // Asks the worker to stop; it signals stopped once it has. The worker may
    // destroy itself any time after this call.
    void RequestStop(std::shared_ptr<platform::CountingSemaphore> stopped);

  private:
    PoolThread() = default;

    std::mutex stopMutex_;
    std::shared_ptr<platform::CountingSemaphore> stopped_;
    std::atomic<int> stopFlag_{0};
};

// Starts PoolThreads workers (default 2, 0 counts as 1) and returns how many
// really run; it stops launching at the first thread the system refuses.
int StartPool();

// Stops every worker: all are asked at once, the idle ones woken at once, and
// each busy one is waited for at most five seconds.
void StopPool();
