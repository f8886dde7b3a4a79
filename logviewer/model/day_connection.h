#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a connection to another machine tells the window, by number as the
// window knows them.
enum class RemoteNotice { kFileListComplete = 10, kFailure = 11, kReconnect = 12 };

// A thread that lists the day files of another machine and fetches the one
// the view asks for into a private copy, then keeps adding to the copy what
// is appended to that day. The window reads everything but the notices
// through this object.
class DayConnection {
  public:
    // Called on the connection's thread.
    using Notify = std::function<void(RemoteNotice)>;

    virtual ~DayConnection() = default;

    // Stops the thread and waits for it.
    virtual void Stop() = 0;
    // The names listed, once kFileListComplete was told.
    virtual std::vector<std::string> FileList() const = 0;
    // The text of the last kFailure.
    virtual std::string FailureText() const = 0;
    // Asks for a day file to be fetched into the copy at copyPath (from its start).
    virtual void RequestTransfer(const std::string& name, const std::string& copyPath) = 0;
    // Returns once when the transfer has started and once when it has
    // ended; false when the thread has ended (or the limit passed) instead,
    // so no wait outlives the thread.
    virtual bool WaitTransferDone(std::chrono::milliseconds limit) = 0;
    virtual bool Ended() const = 0;
    virtual std::uint64_t ExpectedSize() const = 0;
    virtual std::uint64_t Received() const = 0;
    // Whether a transfer under way can be given up; CancelTransfer then
    // ends it with what has arrived, and the day is not followed.
    virtual bool Cancellable() const { return false; }
    virtual void CancelTransfer() {}
    // Whether a failure may be tried again with a new connection.
    virtual bool Retryable() const { return false; }
};
