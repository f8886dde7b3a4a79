#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// What a connection to another machine tells the window, by number as the
// window knows them.
enum class RemoteNotice { kFileListComplete = 10, kFailure = 11, kReconnect = 12 };

// A thread that lists the day files of another machine and fetches the one
// the view asks for into a private copy, then keeps adding to the copy what
// is appended to that day. The window reads everything but the notices
// through this object; what passes between the two threads (the listing,
// the failure, the request, the transfer's start and end) is kept here.
class DayConnection {
  public:
    // Called on the connection's thread.
    using Notify = std::function<void(RemoteNotice)>;

    explicit DayConnection(Notify notify) : notify_(std::move(notify)) {}
    virtual ~DayConnection() = default;
    DayConnection(const DayConnection&) = delete;
    DayConnection& operator=(const DayConnection&) = delete;

    // Stops the thread and waits for it.
    virtual void Stop() = 0;
    // The names listed, once kFileListComplete was told.
    std::vector<std::string> FileList() const;
    // The text of the last kFailure.
    std::string FailureText() const;
    // Asks for a day file to be fetched into the copy at copyPath (from its start).
    virtual void RequestTransfer(const std::string& name, const std::string& copyPath);
    // Returns once when the transfer has started and once when it has
    // ended; false when the thread has ended (or the limit passed) instead,
    // so no wait outlives the thread. Each start and each end releases
    // exactly one wait, even when the waiter comes late to both.
    bool WaitTransferDone(std::chrono::milliseconds limit);
    bool Ended() const { return ended_; }
    virtual std::uint64_t ExpectedSize() const = 0;
    virtual std::uint64_t Received() const = 0;
    // Whether a transfer under way can be given up; CancelTransfer then
    // ends it with what has arrived, and the day is not followed.
    virtual bool Cancellable() const { return false; }
    virtual void CancelTransfer() {}
    // Whether a failure may be tried again with a new connection.
    virtual bool Retryable() const { return false; }

  protected:
    // On the connection's thread: the listing, told.
    void Listed(std::vector<std::string> files);
    // A failure, told, unless a stop cut the wait short.
    void Fail(const std::string& text);
    void Tell(RemoteNotice notice) { notify_(notice); }
    // The next request, waiting at most limit (less when stopped).
    bool TakeRequest(std::chrono::milliseconds limit, std::string& name, std::string& copyPath);
    // The transfer has started, or ended.
    void SetDone();
    // The stop flag set and every wait woken.
    void RaiseStop();
    // The thread's last act: no wait goes on.
    void SetEnded();

    std::atomic<bool> stop_{false};

  private:
    Notify notify_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> files_;
    std::string failure_;
    std::string requestName_;
    std::string requestPath_;
    bool requestSet_ = false;
    int doneCount_ = 0;
    std::atomic<bool> ended_{false};
};
