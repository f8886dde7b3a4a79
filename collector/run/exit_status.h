#pragma once

#include <vector>

#include "collector/run/account_tally.h"

// The exit statuses of gannet. A timer, cron or a monitor reads the run's
// outcome from them; the day log says what went wrong.
enum ExitStatus : int {
    kExitCollected = 0,        // every enabled account collected (mail or none)
    kExitSomeFailed = 1,       // some accounts failed, others were collected
    kExitNoneCollected = 2,    // every enabled account failed
    kExitUsage = 64,           // a command-line error: nothing was done
    kExitSystem = 71,          // no single-instance flag, or not the service user
    kExitAlreadyRunning = 75,  // another run holds the flag: nothing was done
    kExitSettings = 78,        // the settings are missing or cannot be read
};

// The status of a run whose sessions ended with these tallies. No enabled
// account at all is no failure.
ExitStatus StatusOfRun(const std::vector<AccountTally>& tallies);
