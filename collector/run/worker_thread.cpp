/*
 * Tracks every live WorkerThread in one registry so that shutdown can wait for them. Construction
 * adds an object, destruction removes it and wakes the waiters, and WaitForWorkerThreads sleeps
 * until the list is empty. Each object runs Run on a detached std::thread, then deletes itself
 * while holding the registry mutex.
 */
#include "collector/run/worker_thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/event_log.h"
#include "net/tls_session.h"

namespace {

// The thread objects alive in the process. A finishing thread holds the mutex
// while it destroys its own object, whose destructor takes it again: hence a
// recursive mutex.
struct ThreadRegistry {
    std::recursive_mutex mutex;
    std::condition_variable_any changed;
    std::vector<WorkerThread*> alive;

    bool Contains(WorkerThread* thread) const {
        return std::find(alive.begin(), alive.end(), thread) != alive.end();
    }
};

ThreadRegistry& Registry() {
    static ThreadRegistry registry;
    return registry;
}

}  // namespace

WorkerThread::WorkerThread() {
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    registry.alive.push_back(this);
}

WorkerThread::~WorkerThread() {
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto it = std::find(registry.alive.begin(), registry.alive.end(), this);
    if (it != registry.alive.end()) {
        registry.alive.erase(it);
    }
    registry.changed.notify_all();
}

bool WorkerThread::Start() {
    try {
        std::thread(&WorkerThread::ThreadRoutine, this).detach();
    } catch (const std::system_error& failure) {
        ReportSystemError("WorkerThread", __LINE__,
                          static_cast<unsigned long>(failure.code().value()));
        return false;
    }
    // Blocks until ThreadRoutine has begun on the new thread, so Start never returns before the
    // thread is running.
    started_.acquire();
    return true;
}

void WorkerThread::ThreadRoutine(WorkerThread* self) {
    self->started_.release();
    self->Run();
    ReleaseThreadTlsState();
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    // Only an object still listed is deleted. A pointer whose destructor already ran elsewhere is
    // only compared here, never used.
    if (registry.Contains(self)) {
        delete self;
    }
}

bool WaitForWorkerThreads(std::chrono::milliseconds timeout) {
    ThreadRegistry& registry = Registry();
    std::unique_lock<std::recursive_mutex> lock(registry.mutex);
    // The predicate is rechecked on each notify from a destructor, so a wake-up while threads are
    // still listed keeps waiting. The result is the predicate's value when the wait ends.
    return registry.changed.wait_for(lock, timeout, [&] { return registry.alive.empty(); });
}
