// The MSN log-in's POP3 and SMTP forms over a bare connection, as the
// sessions run them: the mechanism inside each protocol's framing.
#include "collector/login/msn_security.h"
#include "collector/login/msn_security_testing.h"
#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_login.h"
#include "collector/smtp/smtp_login.h"
#include "common/event_log.h"

namespace {

LoginContext Context(LoginProtocol protocol, const std::string& user, const std::string& password,
                     const std::string& target) {
    return LoginContext{protocol, target, 0, user, password};
}

}  // namespace

bool PopAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                const std::string& target) {
    EventLog log;
    PopConnection pop(connection, target, log);
    MsnLogin mechanism(Context(LoginProtocol::kPop3, user, password, target));
    return PopLogIn(pop, log, mechanism, "");
}

bool SmtpAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                 const std::string& target, std::string& reply) {
    EventLog log;
    MsnLogin mechanism(Context(LoginProtocol::kSmtp, user, password, target));
    return SmtpLogIn(connection, log, mechanism, reply);
}
