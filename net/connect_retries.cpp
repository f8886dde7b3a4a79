/*
 * Connects one WinSocket in a bounded loop: each attempt sets the time-outs and connects,
 * returning at the first success; a thrown int error goes to report before the socket is reset and
 * the pause is waited.
 */
#include "net/connect_retries.h"

#include <sys/socket.h>

#include <thread>

#include "net/win_socket.h"

namespace {

constexpr int kAttempts = 3;

}  // namespace

bool ConnectWithRetries(WinSocket& socket, const std::string& host, int port,
                        unsigned receiveTimeoutMs, unsigned sendTimeoutMs,
                        std::chrono::milliseconds pause,
                        const std::function<void(int error, bool last)>& report) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            socket.SetTimeouts(receiveTimeoutMs, sendTimeoutMs);
            socket.Connect(host, port);
            return true;
        } catch (int error) {
            // last is true only on attempt kAttempts, so the dialogue can word its final failure
            // differently from the earlier ones.
            report(error, attempt == kAttempts);
        }
        try {
            socket.Reset(SOCK_STREAM, 0);
        } catch (int) {
            // No fresh socket: the next attempt fails and says so.
        }
        std::this_thread::sleep_for(pause);
    }
    return false;
}
