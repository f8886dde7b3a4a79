#pragma once

#include <string>

#include "common/event_log.h"

// What one account's session did in a run, counted as it went: the summary
// line at the end of the run and the run's exit status come from it.
struct AccountTally {
    int relayed = 0;         // messages the SMTP server took
    int refused = 0;         // messages the SMTP server did not take (they stay)
    int left = 0;            // messages relayed and left on the server by LeaveDays
    int errors = 0;          // error lines the session logged
    std::string firstError;  // the text of the first of them

    // An account failed when its session logged an error line; warnings
    // alone are no failure.
    bool Failed() const { return errors > 0; }
};

// How the summary and --account name an account: account@server, the
// server as its setting has it (with its port, if it names one).
std::string AccountName(const std::string& account, const std::string& server);

// "ann@pop.example.com: collected, 12 relayed, 0 refused, 3 left on the
// server, 0 errors" (or "failed, ...").
std::string SummaryLine(const std::string& account, const AccountTally& tally);

// What --check says of an account: "ann@pop.example.com: OK, 3 messages,
// 4120 octets" or "ann@pop.example.com: failed: " and the first error line's
// text (with "(and 2 more errors)" when there were more).
std::string CheckLine(const std::string& account, const AccountTally& tally,
                      const std::string& mailbox);

// The counting of the session running on this thread: it opens one scope for
// its run; the relay steps count into the innermost scope of their thread,
// and every error line logged on the thread meanwhile counts as an error.
class TallyScope {
  public:
    TallyScope();
    ~TallyScope();
    TallyScope(const TallyScope&) = delete;
    TallyScope& operator=(const TallyScope&) = delete;

    AccountTally Result() const;

  private:
    friend void CountRelayed();
    friend void CountRefused();
    friend void CountLeft();
    TallyScope* outer_;
    AccountTally tally_;
    ThreadErrorCount errors_;
};

// Counted into the thread's scope; nothing happens outside one.
void CountRelayed();
void CountRefused();
void CountLeft();
