#pragma once

#include "platform/counting_semaphore.h"

// The whole collection pass of the collector: single-instance guard, start-up
// lines, worker pool, one session per account key, closing lines. Always 0.
int RunCollection();

// Creates one session per existing account key Collection0, Collection1, ...
// up to the first missing number; returns how many were queued.
int QueueAccountSessions(platform::CountingSemaphore& completion);
