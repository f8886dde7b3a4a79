#pragma once

#include <string>

class WinSocket;

// The MSN security package of the security provider, loaded once per
// process. True when it is ready; a failure is logged and the next call
// starts again.
bool InitSecurityInterface();

// The MSN log-in over an open connection, in its POP3 and SMTP forms. Socket
// errors reach the caller as ints. The SMTP form leaves the server's last
// line in reply, for the error line of a refused log-in.
bool PopAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                const std::string& target);
bool SmtpAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                 const std::string& target, std::string& reply);
