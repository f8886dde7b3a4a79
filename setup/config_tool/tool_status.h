#pragma once

// The exit statuses of gannet-config. Whatever is not kToolDone stored
// nothing.
enum ToolStatus : int {
    kToolDone = 0,
    kToolBadValue = 1,          // a value, or an account, that cannot be used
    kToolUsage = 2,             // an unknown command, option, value name or account
    kToolUnreadable = 3,        // the settings file cannot be read or understood
    kToolUnwritable = 4,        // the settings may not or could not be written
    kToolChangedMeanwhile = 5,  // another program changed them while this one ran
};
