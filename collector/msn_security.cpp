#include "collector/msn_security.h"

#include "common/event_log.h"

// No security provider with an MSN package is available to the collector
// yet, so the package is reported missing and no MSN log-in can start.
bool InitSecurityInterface() {
    EventLog log;
    LogFormat(log, kLogError, "MSN Security package not installed");
    return false;
}

bool SmtpAuthMsn(WinSocket&, const std::string&, const std::string&, const std::string&) {
    return false;
}

bool PopAuthMsn(WinSocket&, const std::string&, const std::string&, const std::string&) {
    return false;
}
