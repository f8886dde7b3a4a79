#pragma once

#include <string>

class WinSocket;

// Seam for the tests only: forgets the loaded provider and takes the next one
// from path instead of the file beside the program (empty: beside it again).
void SetSecurityProviderForTesting(const std::string& path);

// The MSN log-in over an open connection through the POP3 and SMTP framings,
// as the sessions run it, once InitSecurityInterface has said yes; the SMTP
// form leaves the server's last reply in reply. Defined with the tests
// (tests/collector/login/msn_login_forms.cpp).
bool PopAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                const std::string& target);
bool SmtpAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                 const std::string& target, std::string& reply);
