/*
 * Sessions append under the mutex from their worker threads, in whatever order they finish.
 * Entries copies the list under the lock and sorts the copy by account number outside it, so
 * sorting never holds up a recording session.
 */
#include "collector/run/run_tallies.h"

#include <algorithm>

void RunTallies::Record(int index, const std::string& line, const AccountTally& tally) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({index, line, tally});
}

std::vector<RunTallies::Entry> RunTallies::Entries() const {
    std::vector<Entry> sorted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sorted = entries_;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return a.index < b.index; });
    return sorted;
}

RunTallies& TheRunTallies() {
    static RunTallies tallies;
    return tallies;
}
