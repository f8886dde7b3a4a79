/*
 * Passes data between the window's thread and the connection thread under one mutex and one
 * condition variable. The connection thread stores the listing or a failure and then notifies the
 * window, takes the window's transfer requests with a timed wait, and counts transfer starts and
 * ends, which WaitTransferDone consumes one at a time. Each change a waiter may be blocked on is
 * followed by notify_all. RaiseStop and SetEnded wake every wait, so no wait outlives a stopped or
 * finished thread.
 */
#include "logviewer/model/day_connection.h"

std::vector<std::string> DayConnection::FileList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

std::string DayConnection::FailureText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void DayConnection::RequestTransfer(const std::string& name, const std::string& copyPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestName_ = name;
    requestPath_ = copyPath;
    requestSet_ = true;
    doneCount_ = 0;  // what an earlier transfer told is no news of this one
    changed_.notify_all();
}

bool DayConnection::WaitTransferDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return doneCount_ > 0 || ended_; });
    // The predicate also releases on ended_, so a zero count here means the thread ended or the
    // limit ran out. Counts already given are still consumed first, even after the end.
    if (doneCount_ == 0) {
        return false;
    }
    --doneCount_;
    return true;
}

void DayConnection::Listed(std::vector<std::string> files) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is released before notify_ runs, so a handler that calls FileList or
        // FailureText on this thread does not lock the mutex a second time.
        files_ = std::move(files);
    }
    notify_(RemoteNotice::kFileListComplete);
}

void DayConnection::Fail(const std::string& text) {
    if (stop_) {
        return;  // a wait cut short by a stop is no failure to show
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = text;
    }
    notify_(RemoteNotice::kFailure);
}

bool DayConnection::TakeRequest(std::chrono::milliseconds limit, std::string& name,
                                std::string& copyPath) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop wakes this wait without a request, but a request set before the stop is still handed
    // out.
    changed_.wait_for(lock, limit, [this] { return requestSet_ || stop_; });
    if (!requestSet_) {
        return false;
    }
    requestSet_ = false;
    name = requestName_;
    copyPath = requestPath_;
    return true;
}

void DayConnection::SetDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++doneCount_;
    changed_.notify_all();
}

void DayConnection::RaiseStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

void DayConnection::SetEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}
