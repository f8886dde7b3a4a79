#pragma once

#include <string>

class EventLog;
class LoginMechanism;
class PopConnection;

// One log-in over the POP3 connection, after the greeting: the mechanism's
// own commands (USER/PASS, APOP), or "AUTH name" and its exchange (RFC
// 5034). True when the server accepted it. A mechanism's complaint and a
// refused command are logged as errors; a lost connection is logged by
// the connection and ends the log-in; a failed send reaches the caller as
// the socket's error number. With reply, the server's last line is left
// there, for the error line of a refusal.
bool PopLogIn(PopConnection& pop, EventLog& log, LoginMechanism& mechanism,
              const std::string& greeting, std::string* reply = nullptr);
