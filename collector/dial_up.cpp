#include "collector/dial_up.h"

// The collector does not bind to dial-up networking yet: there is never an
// address, and the configured SMTP server is used.
std::optional<std::string> DialUpClientAddress() {
    return std::nullopt;
}
