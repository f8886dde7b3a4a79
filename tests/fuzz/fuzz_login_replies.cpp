// A log-in against any server: the POP3 and SMTP framings with each
// mechanism that needs no security package, over whatever the server says.
// The first byte chooses framing and mechanism; the log-in ends, said yes
// only after the mechanism has said all it has, and never crashes.
#include "collector/login/login_mechanisms.h"
#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_login.h"
#include "collector/smtp/smtp_login.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kMechanisms[] = {"USER", "APOP", "LOGIN", "PLAIN", "XOAUTH2", "OAUTHBEARER"};
constexpr std::size_t kCount = sizeof kMechanisms / sizeof kMechanisms[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kLargestInput) {
        return 0;
    }
    const bool smtp = (data[0] & 1) != 0;
    const char* name = kMechanisms[(data[0] >> 1) % kCount];
    SocketFeed feed(data + 1, size - 1);
    WinSocket stream(feed.Reader());
    EventLog log;
    const LoginContext context{smtp ? LoginProtocol::kSmtp : LoginProtocol::kPop3,
                               "server.example.com", 110, "ann", "secret"};
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(name, context);
    try {
        bool accepted = false;
        if (smtp) {
            std::string reply;
            accepted = SmtpLogIn(stream, log, *mechanism, reply);
        } else {
            PopConnection pop(stream, context.host, log);
            accepted = PopLogIn(pop, log, *mechanism, "+OK ready <1.2@example.com>");
        }
        if (accepted && !mechanism->Finished()) {
            __builtin_trap();
        }
        // An OAuth 2.0 error report's status, as the error line shows it.
        if (WithRefusal("", *mechanism).size() > 80) {
            __builtin_trap();
        }
    } catch (int) {
        // the end of the input, or a send the closed peer refused
    }
    return 0;
}
