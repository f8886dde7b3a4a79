#include "collector/pop_session.h"

#include <sys/socket.h>

#include <new>

#include "common/event_log.h"

namespace {

constexpr unsigned kInitialTimeoutMs = 60000;

}  // namespace

PopSession::PopSession(int accountIndex, platform::CountingSemaphore& completion)
    : completion_(completion),
      accountIndex_(accountIndex),
      popSocket_(SOCK_STREAM, 0, kInitialTimeoutMs, kInitialTimeoutMs),
      tickleSocket_(SOCK_STREAM, 0, kInitialTimeoutMs, kInitialTimeoutMs),
      smtpSocket_(SOCK_STREAM, 0, kInitialTimeoutMs, kInitialTimeoutMs) {
    if (!Enqueue(this)) {
        throw std::bad_alloc();
    }
}

PopSession::~PopSession() {
    // First of all, so that the run learns of the end even while the
    // connections below are still being closed.
    if (!completion_.Release()) {
        ReportSystemError("PopSession", __LINE__, 0);
    }
}

void PopSession::Run() {
    // The account's collection phases are built on top of this spine; until
    // then a session only takes its turn on a worker.
    static_cast<void>(accountIndex_);
}
