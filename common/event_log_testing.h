#pragma once

#include <ctime>

// Seams for the day-log tests only; the programs never call these.
using LogClock = std::time_t (*)();

// Replaces the wall clock of the log writer; nullptr restores it.
void SetLogClockForTesting(LogClock clock);

// Runs the process start-up of the log again (log directory, program name and
// mask forgotten, day file closed), as if the process had just started.
void RestartLogForTesting();
