// The POP3 and SMTP framings of a log-in over real loopback connections:
// what they read of the server, and when they believe its yes.
#include <stdlib.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "collector/login/auth_login.h"
#include "collector/login/msn_security.h"
#include "collector/login/msn_security_testing.h"
#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_login.h"
#include "collector/smtp/smtp_login.h"
#include "common/base64.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/helpers/toy_security_proof.h"
#include "tests/support/logged_test.h"
#include "tests/support/scripted_server.h"

namespace {

using Lines = std::vector<std::string>;

struct Framing {
    LoginProtocol protocol;
    std::string challenge;  // what comes before a challenge
    std::string accepted;
    std::string refused;
};

const Framing kPop3{LoginProtocol::kPop3, "+ ", "+OK welcome", "-ERR wrong"};
const Framing kSmtp{LoginProtocol::kSmtp, "334 ", "235 welcome", "535 wrong"};

class LoginFramingTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        SetSecurityProviderForTesting(GANNET_TOY_PROVIDER);
        ASSERT_TRUE(InitSecurityInterface());
    }
    void TearDown() override {
        SetSecurityProviderForTesting("");
        LoggedTest::TearDown();
    }

    // Runs the framing's log-in with mechanism against script.
    bool LogIn(const Framing& framing, LoginMechanism& mechanism, LoopbackPeer::Script script) {
        LoopbackPeer server(std::move(script));
        WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
        connection.Connect("127.0.0.1", server.Port());
        EventLog log;
        bool accepted = false;
        if (framing.protocol == LoginProtocol::kPop3) {
            PopConnection pop(connection, "pop.example.com", log);
            accepted = PopLogIn(pop, log, mechanism, "");
        } else {
            std::string reply;
            accepted = SmtpLogIn(connection, log, mechanism, reply);
        }
        connection.Disconnect();
        server.Accepted();
        return accepted;
    }

    // An MSN server that checks the response to a challenge of nonce itself.
    LoopbackPeer::Script CheckingMsn(const Framing& framing, const std::string& nonce) {
        return [this, framing, nonce](int fd) {
            const std::string expected =
                Base64Encode("RESPONSE ann " + ToySecurityProof(nonce, "secret"));
            for (const std::string& reply :
                 {framing.challenge, framing.challenge + Base64Encode("CHALLENGE " + nonce)}) {
                std::optional<std::string> line = ReceiveLine(fd);
                if (!line) {
                    return;
                }
                transcript.Add(*line);
                SendAll(fd, reply + "\r\n");
            }
            std::optional<std::string> response = ReceiveLine(fd);
            transcript.Add(response.value_or("<closed>"));
            SendAll(fd, (response == expected ? framing.accepted : framing.refused) + "\r\n");
        };
    }

    Transcript transcript;
};

// A security token longer than a reply line (253 characters) must reach the
// package whole, or its proof is wrong and the server refuses.
TEST_F(LoginFramingTest, ATokenLongerThanAReplyLineArrivesWhole) {
    const std::string nonce(230, 'n');  // its challenge is 320 characters in Base64
    for (const Framing& framing : {kPop3, kSmtp}) {
        MsnLogin mechanism({framing.protocol, "server.example.com", 0, "ann", "secret"});
        EXPECT_TRUE(LogIn(framing, mechanism, CheckingMsn(framing, nonce))) << framing.accepted;
    }
}

struct EarlyYes {
    Lines replies;
    Lines sent;
};

// A server's 235 counts only once LOGIN has given the user name and the
// password; before, the log-in has failed.
TEST_F(LoginFramingTest, AYesBeforeTheMechanismHasSaidAllIsNoLogIn) {
    const std::vector<EarlyYes> cases = {
        {{"235 too early"}, {"AUTH LOGIN"}},
        {{"334 " + Base64Encode("Username:"), "235 still early"},
         {"AUTH LOGIN", Base64Encode("ann")}},
    };
    for (const EarlyYes& test : cases) {
        Transcript sent;
        AuthLogin mechanism({LoginProtocol::kSmtp, "mail.example.com", 25, "ann", "secret"});
        EXPECT_FALSE(LogIn(kSmtp, mechanism, Replies(test.replies, sent))) << test.replies.back();
        EXPECT_EQ(sent.Lines(), test.sent) << test.replies.back();
    }
}

}  // namespace
