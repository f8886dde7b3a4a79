#pragma once

#include <atomic>
#include <chrono>

// Waits up to `limit` for a socket to have bytes to read, a connection to
// accept, or its peer's close to report; true when it has. With `stop`, the
// flag is looked at every 50 ms and the wait given up once it is set, so
// that a thread told to end never sits out a long limit. A limit of 0 only
// looks.
bool WaitReadable(int socket, std::chrono::milliseconds limit,
                  const std::atomic<bool>* stop = nullptr);
