#pragma once

#include <string>

#include "collector/run/session_settings.h"
#include "net/tls_session.h"

class EventLog;
class WinSocket;

// The TlsVerify and TlsCaFile settings as the TLS layer takes them.
TlsOptions TlsOptionsOf(const GlobalSettings& settings);

// Secures a connected socket to host (a "pop server" or "smtp server", as
// the log says): one information line with the protocol version and cipher,
// a warning when certificates are not checked; an error line with the
// reason, and false, when the handshake or the certificate fails (with
// `failure`, the reason goes there instead, for the caller to say).
bool SecureConnection(WinSocket& socket, const std::string& host, const char* serverKind,
                      const GlobalSettings& settings, EventLog& log,
                      std::string* failure = nullptr);
