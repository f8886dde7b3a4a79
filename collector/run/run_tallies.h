#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "collector/run/account_tally.h"

// The tallies of a run's sessions, each with the line that sums its account up, in the
// order of the account keys: the summary lines and the exit status of the
// run come from them. Sessions record into it from their worker threads.
class RunTallies {
  public:
    struct Entry {
        int index;         // the account key's number
        std::string line;  // what the run says of the account at its end
        AccountTally tally;
    };

    void Record(int index, const std::string& line, const AccountTally& tally);
    std::vector<Entry> Entries() const;  // by account number

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The one table of this run.
RunTallies& TheRunTallies();
