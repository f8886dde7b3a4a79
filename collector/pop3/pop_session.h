#pragma once

#include <memory>
#include <string>

#include "collector/run/session_settings.h"
#include "collector/run/work_queue.h"
#include "collector/stores/session_stores.h"
#include "net/win_socket.h"
#include "platform/counting_semaphore.h"

class EventLog;

// One account's collection run. Constructing a session queues it; the worker
// that runs it destroys it, and the destruction tells the run it has ended.
class PopSession final : public QueuedSession {
  public:
    // Throws (an int socket error or std::bad_alloc) when the session cannot
    // be built or queued; it is then not queued and will not be counted.
    // checkOnly: --check, which logs in on both sides and collects nothing.
    PopSession(int accountIndex, platform::CountingSemaphore& completion, bool checkOnly = false);
    ~PopSession() override;

    // Collects the account and records its tally for the run's summary.
    void Run() override;

    // A fresh socket in place; false (reported as the system error it is)
    // when the system has none to give.
    static bool MakeSocket(std::unique_ptr<WinSocket>& socket);

  private:
    void Collect();
    // Logs in to the POP3 server (STAT's counts in mailbox) and to the SMTP
    // server and quits; reads and writes no store, sends no tickle.
    void Check(std::string& mailbox);
    // The Parameters values into global_; false when there is no such key.
    bool LoadGlobal();
    // The optional connection that wakes some host before collecting.
    void Tickle(RegistryKey& account, EventLog& log);
    // The account's key; false when the account is missing or disabled.
    bool LoadAccount(EventLog& log);

    // Tells the run that the session has ended. Declared first, so that it is
    // destroyed last: only once every connection is closed may the run go
    // on to stop the pool under this worker.
    class CompletionNotice {
      public:
        explicit CompletionNotice(platform::CountingSemaphore& completion)
            : completion_(completion) {}
        ~CompletionNotice();
        CompletionNotice(const CompletionNotice&) = delete;
        CompletionNotice& operator=(const CompletionNotice&) = delete;

        // Only a session that was queued is counted, and so told of.
        void Arm(bool armed) { armed_ = armed; }

      private:
        platform::CountingSemaphore& completion_;
        bool armed_ = false;
    };

    CompletionNotice completion_;
    int accountIndex_;
    bool checkOnly_;
    // account@server as its settings name it, once an enabled account's
    // settings are read; an account without one is not in the summary.
    std::string name_;
    // Made when the run needs them, not when the session is queued: a run
    // of a thousand accounts holds the sockets of its workers only.
    std::unique_ptr<WinSocket> popSocket_;
    std::unique_ptr<WinSocket> tickleSocket_;
    std::unique_ptr<WinSocket> smtpSocket_;
    GlobalSettings global_;
    AccountSettings account_;
    SessionStores stores_;
};
