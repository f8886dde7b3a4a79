#pragma once

#include <string>

class EventLog;
class LoginMechanism;
class WinSocket;

// "AUTH name" and its exchange (RFC 4954) over an open SMTP connection,
// after EHLO. True when the server accepted it: a 235 once the mechanism
// has said all it has. The server's last reply is left in reply, for the
// error line of a refusal; the mechanism's complaint is logged as an error.
// Socket errors reach the caller as ints.
bool SmtpLogIn(WinSocket& connection, EventLog& log, LoginMechanism& mechanism, std::string& reply);
