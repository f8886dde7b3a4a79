#pragma once

#include "collector/win_socket.h"
#include "collector/work_queue.h"
#include "platform/counting_semaphore.h"

// One account's collection run. Constructing a session queues it; the worker
// that runs it destroys it, and the destruction tells the run it has ended.
class PopSession final : public QueuedSession {
  public:
    // Throws (an int socket error or std::bad_alloc) when the session cannot
    // be built or queued; it is then not queued and will not be counted.
    PopSession(int accountIndex, platform::CountingSemaphore& completion);
    ~PopSession() override;

    void Run() override;

  private:
    platform::CountingSemaphore& completion_;
    int accountIndex_;
    WinSocket popSocket_;
    WinSocket tickleSocket_;
    WinSocket smtpSocket_;
};
