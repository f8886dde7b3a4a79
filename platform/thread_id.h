#pragma once

namespace platform {

// The kernel's identifier of the calling thread, as shown in the day log.
unsigned CurrentThreadId();

}  // namespace platform
