/*
 * Drives a LoginMechanism over POP3 in one of two forms. Mechanisms that speak POP3 commands start
 * from the greeting and take each "+OK" reply as their next input. All others go through AUTH,
 * where "+ " lines carry challenges and "+OK" ends the exchange. At each step GoesOn decides
 * whether the exchange may continue, and only kAnswer steps are sent. When reply is given, it ends
 * up holding the last line read.
 */
#include "collector/pop3/pop_login.h"

#include "collector/login/login_mechanism.h"
#include "collector/pop3/pop_connection.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "common/outcome.h"
#include "net/win_socket.h"

namespace {

// "+ " and a challenge; "+OK" ends the exchange.
bool Continues(const std::string& line) {
    // The "+OK" test ignores case, so "+ok" ends the exchange. "+" alone or "+ abc" continues it.
    return !line.empty() && line[0] == '+' && !StartsWithIgnoringCase(line, "+OK");
}

// A command is logged as it leaves, a response within AUTH once it has.
void Send(PopConnection& pop, EventLog& log, const LoginStep& step, bool command) {
    if (command) {
        // The shown text goes to the log, while line is what actually goes to the server.
        LogFormat(log, kLogPop3Exchange, "%s", step.shown.c_str());
    }
    pop.Socket().SendText(step.line + "\r\n");
    if (!command) {
        LogFormat(log, kLogPop3Exchange, "%s", step.shown.c_str());
    }
}

// "AUTH name" sent and the mechanism ready.
LoginStep Authenticate(PopConnection& pop, EventLog& log, LoginMechanism& mechanism) {
    Send(pop, log, LoginStep::Answer("AUTH " + std::string(mechanism.Name())), true);
    return mechanism.Begin();
}

}  // namespace

bool PopLogIn(PopConnection& pop, EventLog& log, LoginMechanism& mechanism,
              const std::string& greeting, std::string* reply) {
    const bool commands = mechanism.SpeaksPopCommands();
    // A LongestChallenge of 0 leaves the status-line limit of 253 characters in force.
    const std::size_t longest = mechanism.LongestChallenge() != 0 ? mechanism.LongestChallenge()
                                                                  : PopConnection::kLongestStatus;
    // No AUTH is sent for command mechanisms; their first command comes from Respond applied to
    // the greeting.
    LoginStep step = commands ? mechanism.Respond(greeting) : Authenticate(pop, log, mechanism);
    for (;;) {
        if (!GoesOn(step, log)) {
            return false;
        }
        // Other step kinds send nothing and go straight to reading the server's line.
        if (step.kind == LoginStep::Kind::kAnswer) {
            Send(pop, log, step, commands);
        }
        std::string scratch;
        std::string& line = reply != nullptr ? *reply : scratch;
        if (commands) {
            // Each "+OK" is the next challenge, until the mechanism is done.
            if (pop.ReadPopStatus(line) != Outcome::kDone) {
                return false;
            }
            // Finished is asked only after a "+OK", so a mechanism with commands left to send gets
            // the reply as its next input.
            if (mechanism.Finished()) {
                return true;
            }
            step = mechanism.Respond(line);
            continue;
        }
        if (pop.ReadWholePopLine(line, longest, PopConnection::kLineLimit) < 0) {
            return false;
        }
        if (!Continues(line)) {
            // Success needs both a "+OK" and a mechanism that agrees it is finished. "-ERR" or any
            // other line fails.
            return StartsWithIgnoringCase(line, "+OK") && mechanism.Finished();
        }
        // The first two characters are dropped, so "+ abc" passes "abc". A bare "+" or "+ " passes
        // an empty challenge.
        step = mechanism.Respond(line.size() > 2 ? std::string_view(line).substr(2) : "");
    }
}
