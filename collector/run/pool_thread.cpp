#include "collector/run/pool_thread.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "collector/run/work_queue.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "settings/settings_schema.h"

namespace {

constexpr std::chrono::milliseconds kIdlePoll{500};
constexpr std::chrono::milliseconds kStopWait{5000};
constexpr std::chrono::milliseconds kExitWait{1000};
constexpr std::uint32_t kDefaultPoolThreads = settings::kPoolThreads.Dword();
// The setup applet offers 1 to 25. Far more would only cost memory.
constexpr auto kMostPoolThreads = static_cast<std::uint32_t>(settings::kPoolThreads.range->highest);

struct Pool {
    std::mutex mutex;
    std::vector<PoolThread*> workers;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

std::uint32_t ConfiguredPoolThreads(EventLog& log) {
    std::uint32_t threads = kDefaultPoolThreads;
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0) {
        parameters.ReadDword(settings::kPoolThreads.name, threads);
    }
    if (threads > kMostPoolThreads) {
        LogFormat(log, kLogWarning, "PoolThreads %u is more than %u, using %u", threads,
                  kMostPoolThreads, kMostPoolThreads);
        return kMostPoolThreads;
    }
    return threads == 0 ? 1 : threads;
}

}  // namespace

PoolThread* PoolThread::Launch() {
    PoolThread* worker = new (std::nothrow) PoolThread();
    if (worker == nullptr) {
        ReportMemoryError("PoolThread", __LINE__);
        return nullptr;
    }
    if (!worker->Start()) {
        delete worker;  // never ran, so it is still ours
        return nullptr;
    }
    return worker;
}

unsigned PoolThread::Run() {
    while (stopFlag_.load() == 0) {
        QueuedSession* session = Dequeue(kIdlePoll);
        if (session != nullptr) {
            RunAndDestroy(session);
        }
    }
    std::shared_ptr<platform::CountingSemaphore> stopped;
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopped = stopped_;
    }
    stopped->Release();
    return 0;
}

void PoolThread::RequestStop(std::shared_ptr<platform::CountingSemaphore> stopped) {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopped_ = std::move(stopped);
    }
    // Set only after the signal is in place: a worker that sees the flag
    // always finds something to signal.
    stopFlag_.store(1);
}

int StartPool() {
    EventLog log;
    std::uint32_t threads = ConfiguredPoolThreads(log);
    LogFormat(log, kLogInformation, "Starting %d worker threads", static_cast<int>(threads));
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (std::uint32_t i = 0; i < threads; ++i) {
        PoolThread* worker = PoolThread::Launch();
        if (worker == nullptr) {
            break;  // the system gives no more threads; run with those we have
        }
        try {
            pool.workers.push_back(worker);
        } catch (const std::bad_alloc&) {
            ReportMemoryError("PoolThread", __LINE__);
            worker->RequestStop(std::make_shared<platform::CountingSemaphore>(0, 1));
            break;
        }
    }
    return static_cast<int>(pool.workers.size());
}

void StopPool() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Every worker is asked at once and the idle ones woken at once; then
    // each, in turn, has five seconds to say it has stopped.
    std::vector<std::shared_ptr<platform::CountingSemaphore>> stopped;
    for (PoolThread* worker : pool.workers) {
        stopped.push_back(std::make_shared<platform::CountingSemaphore>(0, 1));
        worker->RequestStop(stopped.back());
    }
    WakeIdleWorkers(static_cast<int>(pool.workers.size()));
    for (const auto& signal : stopped) {
        if (!signal->TryAcquireFor(kStopWait)) {
            ReportSystemError("PoolThread", __LINE__, 0);
        }
    }
    pool.workers.clear();
    WaitForWorkerThreads(kExitWait);
}
