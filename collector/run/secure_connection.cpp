/*
 * Wraps a socket's TLS handshake with the logging the sessions use, taking TlsVerify and TlsCaFile
 * from the global settings.
 */
#include "collector/run/secure_connection.h"

#include "common/event_log.h"
#include "net/win_socket.h"

TlsOptions TlsOptionsOf(const GlobalSettings& settings) {
    return TlsOptions{settings.TlsVerify != 0, settings.TlsCaFile};
}

bool SecureConnection(WinSocket& socket, const std::string& host, const char* serverKind,
                      const GlobalSettings& settings, EventLog& log, std::string* failure) {
    std::string reason;
    if (!socket.StartTls(host, TlsOptionsOf(settings), &reason)) {
        // With a failure string the caller reports the reason itself, so no error line is written
        // here; without one, the error line names the server kind and the host.
        if (failure != nullptr) {
            *failure = reason;
        } else {
            LogFormat(log, kLogError, "TLS with %s %s failed: %s", serverKind, host.c_str(),
                      reason.c_str());
        }
        return false;
    }
    LogFormat(log, kLogInformation, "Secured connection to %s %s, %s", serverKind, host.c_str(),
              socket.TlsDescription().c_str());
    // The warning follows a successful handshake only, so with TlsVerify 0 it appears once for
    // each secured connection.
    if (settings.TlsVerify == 0) {
        LogFormat(log, kLogWarning, "Certificate of %s not checked (TlsVerify is 0)", host.c_str());
    }
    return true;
}
