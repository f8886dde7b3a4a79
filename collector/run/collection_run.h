#pragma once

#include <optional>
#include <set>
#include <string>

#include "collector/run/command_line.h"
#include "platform/counting_semaphore.h"

// The whole collection pass of the collector: single-instance guard, start-up
// lines, worker pool, one session per account key (or per account named in
// the options), the summary, closing lines. Returns the exit status.
int RunCollection(const RunOptions& options);

// Creates one session per existing account key Collection0, Collection1, ...
// up to the first missing number (only those numbered in only, if given);
// returns how many were queued.
int QueueAccountSessions(platform::CountingSemaphore& completion,
                         const std::set<int>* only = nullptr, bool checkOnly = false);

// "2.0.33", from the collector's version stamp; nothing when it has none.
std::optional<std::string> CollectorVersion();
