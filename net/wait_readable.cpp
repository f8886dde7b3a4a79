/*
 * Waits with poll; given a stop flag, it splits the wait into slices of at most 50 ms and looks at
 * the flag between them.
 */
#include "net/wait_readable.h"

#include <poll.h>

#include <algorithm>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStopLook{50};

bool PollReadable(int socket, milliseconds limit) {
    pollfd watch{socket, POLLIN, 0};
    return poll(&watch, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

bool WaitReadable(int socket, milliseconds limit, const std::atomic<bool>* stop) {
    if (stop == nullptr) {
        return PollReadable(socket, limit);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!*stop) {
        const auto left = std::chrono::ceil<milliseconds>(end - std::chrono::steady_clock::now());
        // Each slice is the time left, rounded up and clamped to 0..50 ms: a 120 ms limit polls
        // 50, 50, then 20.
        if (PollReadable(socket, std::clamp(left, milliseconds(0), kStopLook))) {
            return true;
        }
        if (left <= kStopLook) {
            return false;
        }
    }
    return false;
}
