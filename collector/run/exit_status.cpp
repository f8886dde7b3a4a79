/*
 * Derives the exit status from how many tallies failed: none gives 0, even with no tallies at all;
 * all give 2; otherwise 1, so 3 tallies with 1 failed give 1.
 */
#include "collector/run/exit_status.h"

#include <algorithm>

ExitStatus StatusOfRun(const std::vector<AccountTally>& tallies) {
    const auto failed = std::count_if(tallies.begin(), tallies.end(),
                                      [](const AccountTally& tally) { return tally.Failed(); });
    if (failed == 0) {
        return kExitCollected;
    }
    return static_cast<std::size_t>(failed) == tallies.size() ? kExitNoneCollected
                                                              : kExitSomeFailed;
}
