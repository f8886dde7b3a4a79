#pragma once

#include <chrono>

// A unit of work in the queue: one account's collection run. The queue owns
// a session until a worker takes it; the worker runs it and destroys it.
class QueuedSession {
  public:
    QueuedSession() = default;
    virtual ~QueuedSession() = default;
    QueuedSession(const QueuedSession&) = delete;
    QueuedSession& operator=(const QueuedSession&) = delete;

    // The whole run; handles its own failures.
    virtual void Run() = 0;

  private:
    friend class WorkQueue;
    QueuedSession* next_ = nullptr;
};

// Runs the session and destroys it. A failure of the system's resources that
// escapes it (no memory, no thread) is logged and ends that session alone:
// the run goes on with the others and ends as usual.
void RunAndDestroy(QueuedSession* session);

// Creates the queue's mutex and its semaphore (the count of queued sessions).
void InitQueue();

// Links the session in at the tail. False when the queue is full; the session
// is then not queued.
bool Enqueue(QueuedSession* session);

// The oldest queued session, or nullptr when none came within the time-out
// or the wait was ended by WakeIdleWorkers.
QueuedSession* Dequeue(std::chrono::milliseconds timeout);

// Ends the wait of up to that many workers waiting in Dequeue at once, so
// that a stopping pool need not wait for each worker's next poll.
void WakeIdleWorkers(int workers);

// Destroys every session still queued (each releases its completion count),
// the queue itself, and the dial-up binding if a session made one.
void DestroyQueue();

class RasDial;

// The run's one dial-up binding, made under the queue's mutex on first use.
const RasDial& DialUpBinding();
