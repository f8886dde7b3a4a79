/*
 * Keeps one process-wide first-in, first-out list of sessions for the worker pool. Enqueue links
 * sessions in and raises the semaphore; workers block in Dequeue until it counts one;
 * RunAndDestroy runs and frees what they take. One mutex guards the list, the semaphore pointer
 * and the dial-up binding, but the wait itself happens outside it. Enqueue fails until InitQueue
 * has run, and DestroyQueue frees whatever is still linked.
 */
#include "collector/run/work_queue.h"

#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "common/event_log.h"
#include "net/ras_dial.h"
#include "platform/counting_semaphore.h"

namespace {

// The semaphore's maximum count. Push refuses a session when Release fails, so this bounds how
// many sessions can wait.
constexpr long kMaximumQueued = 99999;

}  // namespace

class WorkQueue {
  public:
    void Init() {
        std::lock_guard<std::mutex> lock(mutex_);
        semaphore_ = std::make_shared<platform::CountingSemaphore>(0, kMaximumQueued);
    }

    bool Push(QueuedSession* session) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count is raised while the mutex is held and before the session is linked. A worker
        // woken by it then blocks on the mutex until the session is in place.
        if (!semaphore_ || !semaphore_->Release()) {
            return false;
        }
        session->next_ = nullptr;
        if (tail_ != nullptr) {
            tail_->next_ = session;
        }
        tail_ = session;
        if (head_ == nullptr) {
            head_ = session;
        }
        return true;
    }

    QueuedSession* Pop(std::chrono::milliseconds timeout) {
        std::shared_ptr<platform::CountingSemaphore> semaphore;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The pointer is copied under the mutex and waited on without it. This lets Push run
            // during the wait, and the shared copy keeps the semaphore alive even if Destroy
            // resets the member.
            semaphore = semaphore_;
        }
        if (semaphore == nullptr || !semaphore->TryAcquireFor(timeout)) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        QueuedSession* session = head_;
        if (session == nullptr) {
            return nullptr;  // woken without a session: the pool is stopping
        }
        head_ = session->next_;
        if (head_ == nullptr) {
            tail_ = nullptr;
        }
        return session;
    }

    void Wake(int workers) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; semaphore_ && i < workers; ++i) {
            semaphore_->Release();
        }
    }

    const RasDial& Binding() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dialUp_) {
            dialUp_ = std::make_unique<RasDial>();
        }
        return *dialUp_;
    }

    // Deletes each linked session without running it. Init must run again before Push accepts
    // anything.
    void Destroy() {
        std::lock_guard<std::mutex> lock(mutex_);
        while (head_ != nullptr) {
            QueuedSession* session = head_;
            head_ = session->next_;
            delete session;
        }
        tail_ = nullptr;
        semaphore_.reset();
        dialUp_.reset();
    }

  private:
    std::mutex mutex_;
    // Shared with a worker that waits on it, so that it outlives the wait.
    std::shared_ptr<platform::CountingSemaphore> semaphore_;
    QueuedSession* head_ = nullptr;
    QueuedSession* tail_ = nullptr;
    std::unique_ptr<RasDial> dialUp_;
};

namespace {

WorkQueue& TheQueue() {
    static WorkQueue queue;
    return queue;
}

}  // namespace

// Only bad_alloc and system_error are caught and logged, with this file's line number. The session
// is deleted after either of them or after a normal return.
void RunAndDestroy(QueuedSession* session) {
    try {
        session->Run();
    } catch (const std::bad_alloc&) {
        ReportMemoryError("PopSession", __LINE__);
    } catch (const std::system_error& failure) {
        ReportSystemError("PopSession", __LINE__,
                          static_cast<unsigned long>(failure.code().value()));
    }
    delete session;
}

void InitQueue() {
    TheQueue().Init();
}

bool Enqueue(QueuedSession* session) {
    return TheQueue().Push(session);
}

QueuedSession* Dequeue(std::chrono::milliseconds timeout) {
    return TheQueue().Pop(timeout);
}

void WakeIdleWorkers(int workers) {
    TheQueue().Wake(workers);
}

void DestroyQueue() {
    TheQueue().Destroy();
}

const RasDial& DialUpBinding() {
    return TheQueue().Binding();
}
