#pragma once

#include <chrono>
#include <semaphore>

// Base of every thread object. The thread starts in Start(), which a derived
// class calls at the end of its own construction so that the thread never
// sees a half-built object. When Run returns, the object destroys itself on
// its own thread.
class WorkerThread {
  public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    virtual unsigned Run() { return 0; }

  protected:
    // Starts the thread and waits until it runs. False (reported) when no
    // thread could be made; the object then still belongs to its creator.
    bool Start();

  private:
    static void ThreadRoutine(WorkerThread* self);

    std::binary_semaphore started_{0};
};

// Waits until every thread object that was started has destroyed itself, so
// that the process does not end under a thread that is still tidying up.
// False when some are still alive after the time-out.
bool WaitForWorkerThreads(std::chrono::milliseconds timeout);
