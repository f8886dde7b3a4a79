// Each log-in mechanism on its own: the responses it gives to a server's
// challenges, what the exchange log is to show of them, and where it gives
// up; with the examples of RFC 1939 (APOP) and of the LOGIN mechanism's
// draft where there are some.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "collector/login/login_mechanisms.h"
#include "collector/login/msn_security_testing.h"
#include "collector/login/oauth_login.h"
#include "common/base64.h"
#include "common/md5.h"
#include "tests/helpers/toy_security_proof.h"
#include "tests/support/logged_test.h"

namespace {

using Kind = LoginStep::Kind;

// Describes one call to Respond: the challenge fed in and the step expected back. line and shown
// matter for kAnswer and why for kGiveUp. The unused fields stay empty, so Run's equality checks
// also prove them empty.
struct Exchange {
    std::string challenge;
    Kind kind;
    std::string line;   // kAnswer
    std::string shown;  // kAnswer
    std::string why;    // kGiveUp
    bool finished;      // Finished() after the step
};

// Builds a kAnswer exchange with an empty why, so Run also checks that the step gives no reason.
Exchange Answer(std::string challenge, std::string line, std::string shown, bool finished) {
    return {std::move(challenge), Kind::kAnswer, std::move(line), std::move(shown), "", finished};
}

// Builds a kGiveUp exchange with an empty line and shown. An empty why marks a plain stop once the
// exchange has ended, as in the USER and LOGIN cases. finished defaults to false for a mechanism
// that gives up midway.
Exchange GiveUp(std::string challenge, std::string why, bool finished = false) {
    return {std::move(challenge), Kind::kGiveUp, "", "", std::move(why), finished};
}

struct MechanismCase {
    std::string name;
    LoginContext context;
    std::vector<Exchange> exchanges;
};

// Host pop.example.com and port 110 reappear in OAUTHBEARER's expected POP3 response below.
LoginContext Pop3(const std::string& user, const std::string& password) {
    return {LoginProtocol::kPop3, "pop.example.com", 110, user, password};
}

// Host mail.example.com and port 25 reappear in bearerSmtp below.
LoginContext Smtp(const std::string& user, const std::string& password) {
    return {LoginProtocol::kSmtp, "mail.example.com", 25, user, password};
}

// The greeting of RFC 1939's APOP example. Its angle-bracketed part is the time stamp that the
// digest below is made from.
const std::string kRfc1939Greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
// What the exchange log shows in place of a password or token.
const std::string kQuiet = "<keep it quiet>";

class LoginMechanismTest : public LoggedTest {
  protected:
    // Clears the toy provider's switches, so a setenv made in one test cannot change how the
    // package behaves in the next. It then points the mechanisms at the toy provider.
    void SetUp() override {
        LoggedTest::SetUp();
        unsetenv("TOY_SECURITY_FAIL");
        unsetenv("TOY_SECURITY_STRICT_START");
        SetSecurityProviderForTesting(GANNET_TOY_PROVIDER);
    }
    void TearDown() override {
        // Undoes SetUp's choice of provider, so the toy one does not stay selected for later
        // tests.
        SetSecurityProviderForTesting("");
        LoggedTest::TearDown();
    }

    // Makes the named mechanism and checks that Begin waits for a first challenge. It then feeds
    // each exchange's challenge to Respond in order, comparing all four step fields and Finished.
    // The step index in each message tells which exchange failed.
    void Run(const MechanismCase& test) {
        std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(test.name, test.context);
        ASSERT_NE(mechanism, nullptr) << test.name;
        EXPECT_EQ(mechanism->Name(), test.name);
        EXPECT_EQ(mechanism->Begin().kind, Kind::kWait) << test.name;
        for (std::size_t i = 0; i < test.exchanges.size(); ++i) {
            const Exchange& expected = test.exchanges[i];
            const LoginStep step = mechanism->Respond(expected.challenge);
            const std::string where = test.name + " step " + std::to_string(i);
            EXPECT_EQ(step.kind, expected.kind) << where;
            EXPECT_EQ(step.line, expected.line) << where;
            EXPECT_EQ(step.shown, expected.shown) << where;
            EXPECT_EQ(step.why, expected.why) << where;
            EXPECT_EQ(mechanism->Finished(), expected.finished) << where;
        }
    }
};

TEST_F(LoginMechanismTest, PopCommandsAnswerTheGreetingAndEachOk) {
    // The digest APOP must send for the greeting's stamp with password tanstaaf.
    const std::string digest = "c4c9334bac560ecc979e58001b3e22fb";  // RFC 1939's example
    // A 302-character stamp: "<", 300 sevens and ">". Only its first 255 characters, cut off
    // before the ">", enter the digest.
    const std::string longStamp = "<" + std::string(300, '7') + ">";
    const std::vector<MechanismCase> cases = {
        {"USER",
         Pop3("mrose", "secret"),
         {Answer(kRfc1939Greeting, "USER mrose", "> USER mrose", false),
          Answer("+OK mrose is a real hoopy frood", "PASS secret", "> PASS " + kQuiet, true),
          GiveUp("+OK maildrop has 2 messages", "", true)}},
        // Without a password USER alone logs in.
        {"USER", Pop3("mrose", ""), {Answer("+OK ready", "USER mrose", "> USER mrose", true)}},
        {"APOP",
         Pop3("mrose", "tanstaaf"),
         {Answer(kRfc1939Greeting, "APOP mrose " + digest, "> APOP mrose " + digest, true),
          GiveUp("+OK maildrop has 1 message", "", true)}},
        // The time stamp runs from the first "<" to the first ">" after it.
        {"APOP",
         Pop3("mrose", "tanstaaf"),
         {Answer("+OK a>b <1896.697170952@dbc.mtview.ca.us> and <more>", "APOP mrose " + digest,
                 "> APOP mrose " + digest, true)}},
        // and keeps at most 255 characters.
        {"APOP",
         Pop3("ann", "pw"),
         {Answer("+OK " + longStamp, "APOP ann " + Md5Hex(longStamp.substr(0, 255) + "pw"),
                 "> APOP ann " + Md5Hex(longStamp.substr(0, 255) + "pw"), true)}},
        {"APOP",
         Pop3("ann", "pw"),
         {GiveUp("+OK no stamp here", "APOP unavailable, no timestamp")}},
        {"APOP", Pop3("ann", "pw"), {GiveUp("+OK <unclosed", "APOP unavailable, no timestamp")}},
    };
    for (const MechanismCase& test : cases) {
        Run(test);
    }
}

TEST_F(LoginMechanismTest, SmtpPromptsAreAnsweredInTheirOwnEncoding) {
    const std::vector<MechanismCase> cases = {
        // The LOGIN mechanism's example: Base64 prompts, Base64 answers.
        {"LOGIN",
         Smtp("tim", "tanstaaftanstaaf"),
         {Answer("VXNlcm5hbWU6", "dGlt", "dGlt", false),
          Answer("UGFzc3dvcmQ6", "dGFuc3RhYWZ0YW5zdGFhZg==", kQuiet, true),
          GiveUp("UGFzc3dvcmQ6", "", true)}},
        {"LOGIN",
         Smtp("tim", "pw"),
         {Answer(Base64Encode("USERNAME:"), "dGlt", "dGlt", false),
          Answer(Base64Encode("password:"), Base64Encode("pw"), kQuiet, true)}},
        {"LOGIN",
         Smtp("tim", "pw"),
         {GiveUp(Base64Encode("Login:"), "Expected username request, got Login:")}},
        {"LOGIN",
         Smtp("tim", "pw"),
         {Answer("VXNlcm5hbWU6", "dGlt", "dGlt", false),
          GiveUp(Base64Encode("Secret:"), "Expected password request, got Secret:")}},
        // The prompted PLAIN dialogue is clear text both ways.
        {"PLAIN",
         Smtp("relay", "s3cret"),
         {Answer("username:", "relay", "relay", false), Answer("Password:", "s3cret", kQuiet, true),
          GiveUp("Password:", "", true)}},
        {"PLAIN", Smtp("relay", "s3cret"), {GiveUp("VXNlcm5hbWU6", "Expected username request")}},
        {"PLAIN",
         Smtp("relay", "s3cret"),
         {Answer("Username:", "relay", "relay", false),
          GiveUp("Secret:", "Expected password request")}},
    };
    for (const MechanismCase& test : cases) {
        Run(test);
    }
}

// The toy package's tokens: "NEGOTIATE user", then to "CHALLENGE nonce" the
// user and a proof of the password.
TEST_F(LoginMechanismTest, MsnCarriesThePackagesTokensInBase64) {
    // negotiate is the toy package's first token for ann, and challenge carries nonce 4f1c.
    // response is the package's answer to that nonce with password secret.
    const std::string negotiate = Base64Encode("NEGOTIATE ann");
    const std::string response = Base64Encode("RESPONSE ann " + ToySecurityProof("4f1c", "secret"));
    const std::string challenge = Base64Encode("CHALLENGE 4f1c");
    // STRICT_START makes the toy package refuse input at its first step. The POP3 case that gives
    // up relies on this, and the SMTP case proves no input is passed there.
    setenv("TOY_SECURITY_STRICT_START", "1", 1);
    const std::vector<MechanismCase> cases = {
        {"MSN",
         Pop3("ann", "secret"),
         {Answer("", negotiate, "> " + negotiate, true),
          Answer(challenge, response, "> " + response, true)}},
        // Over SMTP the first challenge's text is no token.
        {"MSN",
         Smtp("ann", "secret"),
         {Answer(challenge, negotiate, "> " + negotiate, true),
          Answer(challenge, response, "> " + response, true)}},
        // Over POP3 it is, and this package takes no token at its first step.
        {"MSN",
         Pop3("ann", "secret"),
         {GiveUp(challenge, "InitializeSecurityContext failed, error 80090308", true)}},
        {"MSN",
         Pop3("fail", "secret"),
         {GiveUp("", "InitializeSecurityContext failed, error 80090308", true)}},
    };
    for (const MechanismCase& test : cases) {
        Run(test);
    }
}

TEST_F(LoginMechanismTest, MsnThatCannotAcquireCredentialsGivesUpBeforeAnyChallenge) {
    // Makes the toy package fail at acquiring credentials, so Begin gives up before any challenge
    // is read.
    setenv("TOY_SECURITY_FAIL", "acquire", 1);
    std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism("MSN", Pop3("ann", "secret"));
    ASSERT_NE(mechanism, nullptr);
    const LoginStep step = mechanism->Begin();
    EXPECT_EQ(step.kind, Kind::kGiveUp);
    EXPECT_EQ(step.why, "AcquireCredentialsHandle failed, error 8009030e");
}

// The token goes out once, after the server's empty challenge, as the
// exchange log's password; an error report is answered as each mechanism
// requires and its status kept for the error line.
TEST_F(LoginMechanismTest, OAuthSendsTheTokenOnceAndAnswersTheErrorReport) {
    const std::string token = "ya29.a0Af-token_value";
    // XOAUTH2's single response carries the user and the bearer token, each followed by \x01, with
    // a final extra \x01.
    const std::string xoauth2 = Base64Encode(
        "user=ann@example.com\x01"
        "auth=Bearer ya29.a0Af-token_value\x01\x01");
    // OAUTHBEARER adds a GS2 header and the context's host and port, so its POP3 and SMTP
    // responses differ.
    const std::string bearerPop = Base64Encode(
        "n,a=ann@example.com,\x01"
        "host=pop.example.com\x01"
        "port=110\x01"
        "auth=Bearer ya29.a0Af-token_value\x01\x01");
    const std::string bearerSmtp = Base64Encode(
        "n,a=ann@example.com,\x01"
        "host=mail.example.com\x01"
        "port=25\x01"
        "auth=Bearer ya29.a0Af-token_value\x01\x01");
    // An error report sent after the token. XOAUTH2 answers a report with an empty line, and
    // OAUTHBEARER answers it with "AQ==". Both then give up with no reason and Finished false.
    const std::string report401 =
        Base64Encode(R"({"status":"401","schemes":"bearer","scope":"https://mail.example.com/"})");
    const std::string invalid = Base64Encode(R"({"status":"invalid_token"})");
    const std::vector<MechanismCase> cases = {
        {"XOAUTH2", Pop3("ann@example.com", token), {Answer("", xoauth2, kQuiet, true)}},
        {"XOAUTH2",
         Smtp("ann@example.com", token),
         {Answer("", xoauth2, kQuiet, true), Answer(report401, "", "", false),
          GiveUp("", "", false)}},
        {"OAUTHBEARER", Pop3("ann@example.com", token), {Answer("", bearerPop, kQuiet, true)}},
        {"OAUTHBEARER",
         Smtp("ann@example.com", token),
         {Answer("", bearerSmtp, kQuiet, true), Answer(invalid, "AQ==", "AQ==", false),
          GiveUp(invalid, "", false)}},
        // A "," or "=" in the user name is escaped in the GS2 header.
        {"OAUTHBEARER",
         Pop3("a=b,c", "t"),
         {Answer("",
                 Base64Encode("n,a=a=3Db=2Cc,\x01host=pop.example.com\x01port=110\x01"
                              "auth=Bearer t\x01\x01"),
                 kQuiet, true)}},
    };
    for (const MechanismCase& test : cases) {
        Run(test);
    }
}

// For each report and both mechanisms, Refusal stays empty until the token step has run. After the
// report it holds the status found in it. A numeric status is kept as its digits, and a missing or
// unparsable one becomes "none given". A 500-character status is cut to 64 characters, and \x01
// and \x7f each become one "?".
TEST_F(LoginMechanismTest, TheErrorReportsStatusIsKeptForTheErrorLine) {
    const std::vector<std::pair<std::string, std::string>> reports = {
        {R"({"status":"401","schemes":"bearer","scope":"mail"})", "401"},
        {R"({"status":"invalid_token"})", "invalid_token"},
        {R"({ "schemes" : "bearer", "status" : 400 })", "400"},
        {R"({"scope":"mail"})", "none given"},
        {"not JSON at all", "none given"},
        {"", "none given"},
        {R"({"status":")" + std::string(500, 'x') + "\"}", std::string(64, 'x')},
        {"{\"status\":\"bad\x01\x7f\"}", "bad??"},
    };
    for (const auto& [report, status] : reports) {
        for (const char* name : {"XOAUTH2", "OAUTHBEARER"}) {
            std::unique_ptr<LoginMechanism> mechanism =
                MakeLoginMechanism(name, Pop3("ann", "token"));
            ASSERT_NE(mechanism, nullptr);
            EXPECT_EQ(mechanism->Refusal(), "");
            mechanism->Respond("");
            EXPECT_EQ(mechanism->Refusal(), "") << name;
            mechanism->Respond(Base64Encode(report));
            EXPECT_EQ(mechanism->Refusal(), status) << name << " " << report;
            // WithRefusal appends the kept status in parentheses to the server's error line.
            EXPECT_EQ(WithRefusal("-ERR no", *mechanism), "-ERR no (status " + status + ")");
        }
    }
}

// OAUTHBEARER wins whenever both are offered. Offered names match in any case, but the returned
// name is uppercase, and no other name, XOAUTH included, counts.
TEST_F(LoginMechanismTest, OAuthBearerIsPreferredToXoauth2) {
    using Offered = std::vector<std::string>;
    EXPECT_EQ(ChooseOAuthMechanism({"PLAIN", "XOAUTH2", "OAUTHBEARER"}), "OAUTHBEARER");
    EXPECT_EQ(ChooseOAuthMechanism({"plain", "xoauth2"}), "XOAUTH2");
    EXPECT_EQ(ChooseOAuthMechanism({"oauthbearer"}), "OAUTHBEARER");
    EXPECT_EQ(ChooseOAuthMechanism({"PLAIN", "LOGIN", "XOAUTH"}), std::nullopt);
    EXPECT_EQ(ChooseOAuthMechanism(Offered{}), std::nullopt);
}

// Every known name comes back as the mechanism's Name, and only USER and APOP speak POP commands.
TEST_F(LoginMechanismTest, TheTableKnowsEachMechanismByItsNameOnly) {
    for (const char* name : {"USER", "APOP", "LOGIN", "PLAIN", "MSN", "XOAUTH2", "OAUTHBEARER"}) {
        std::unique_ptr<LoginMechanism> mechanism = MakeLoginMechanism(name, Smtp("a", "b"));
        ASSERT_NE(mechanism, nullptr) << name;
        EXPECT_EQ(mechanism->Name(), name);
        EXPECT_EQ(mechanism->SpeaksPopCommands(),
                  name == std::string("USER") || name == std::string("APOP"))
            << name;
    }
    // The table matches names exactly, so lowercase "login" and an unknown name both give null.
    EXPECT_EQ(MakeLoginMechanism("login", Smtp("a", "b")), nullptr);
    EXPECT_EQ(MakeLoginMechanism("CRAM-MD5", Smtp("a", "b")), nullptr);
    // Without its package MSN cannot be had at all.
    SetSecurityProviderForTesting("/nonexistent/libgannet_security.so");
    // With the provider path pointing at no library, MSN cannot be made even though its name is
    // known.
    EXPECT_EQ(MakeLoginMechanism("MSN", Smtp("a", "b")), nullptr);
}

}  // namespace
