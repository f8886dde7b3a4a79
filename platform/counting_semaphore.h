#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A counting semaphore with a maximum count. Unlike std::counting_semaphore,
// a release beyond the maximum is refused (and reported by the caller)
// instead of being undefined.
class CountingSemaphore {
  public:
    CountingSemaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}

    // False, and nothing changes, when the count would pass the maximum.
    bool Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ >= maximum_) {
                return false;
            }
            ++count_;
        }
        available_.notify_one();
        return true;
    }

    void Acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }

    bool TryAcquireFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!available_.wait_for(lock, timeout, [this] { return count_ > 0; })) {
            return false;
        }
        --count_;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable available_;
    long count_;
    const long maximum_;
};

}  // namespace platform
