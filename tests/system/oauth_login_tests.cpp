// OAuth 2.0 log-ins of the real collector: bearer tokens that the private
// Dovecot checks itself (HS256 JWTs of a key made for the test), an SMTP
// server (aiosmtpd) taking XOAUTH2 and OAUTHBEARER, and a scripted POP3
// server that takes XOAUTH2 only in two steps. The token comes from the
// account's token command, and never reaches the day log or the journal.
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/bearer_tokens.h"
#include "tests/support/day_log.h"
#include "tests/support/fake_mail_servers.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Message(const std::string& subject) {
    return "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com\r\nSubject: " + subject +
           "\r\nMessage-Id: <" + subject + "@partner.example.org>\r\n\r\nHello.\r\n";
}

std::string RandomBytes(std::size_t count) {
    std::random_device source;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(source() & 0xff);
    }
    return bytes;
}

class EndToEndOAuthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(install);
        fs::copy_file(GANNET_BINARY, install + "/gannet");
    }

    // Dovecot taking bearer tokens of `key` by these mechanisms (and ann's
    // password "secret"), with one message for ann.
    void StartPop(const std::string& mechanisms) {
        pop.reset();
        BearerTokenCheck check{key, mechanisms};
        pop =
            std::make_unique<Pop3ServerProcess>(home.File("pop3-" + std::to_string(++starts)),
                                                Lines{"ann:secret"}, nullptr, "127.0.0.1", &check);
        pop->Drop("ann", "hello", Message("hello" + std::to_string(starts)));
    }

    void StartSmtp(const SmtpBearerLogIn* bearer = nullptr) {
        smtp.reset();
        smtp = std::make_unique<SmtpServerProcess>(home.File("smtp-" + std::to_string(++starts)),
                                                   "", "", nullptr, false, bearer);
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp->Port()));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        parameters.WriteDword("Logging", 0x1ff);  // the exchanges too
        parameters.WriteString("DefaultMailbox", "postmaster@example.com");
    }

    // The SMTP log-in as the bearer log-in has it, with the token that
    // tokenCommand prints.
    void UseSmtpBearer(const SmtpBearerLogIn& bearer, const std::string& tokenCommand) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteDword("SmtpAuth", 1);
        parameters.WriteDword("SmtpLoginMethod", 1);
        parameters.WriteString("SmtpAuthUser", Encrypter(kCredentialKey).Encrypt(bearer.user));
        parameters.WriteString("SmtpTokenCommand", tokenCommand);
    }

    // Ann's account on the POP3 server, with the password that would log
    // in by USER and PASS: an OAuth 2.0 log-in must never fall back to it.
    void AddAccount(std::uint32_t loginMethod, const std::string& tokenCommand) {
        Encrypter scrambler(kCredentialKey);
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteString("Server", "127.0.0.1:" + std::to_string(pop->Port()));
        account.WriteString("Account", scrambler.Encrypt("ann"));
        account.WriteString("Password", scrambler.Encrypt("secret"));
        account.WriteDword("LoginMethod", loginMethod);
        account.WriteString("TokenCommand", tokenCommand);
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
    }

    // A token command that prints token: a file of its own, read by cat
    // (its name quoted, as it holds no quote).
    std::string PrintsToken(const std::string& token) {
        const std::string file = home.File("token-" + std::to_string(++tokens));
        WriteFile(file, token + "\n");
        return "cat '" + file + "'";
    }

    // Runs the collector with its journal copy captured; checks that none
    // of the secrets given shows in the day log or the journal.
    CapturedRun Run(const Lines& secrets) {
        CapturedRun run = RunCapturing({install + "/gannet"}, {}, true);
        const std::string log = DayLog();
        for (const std::string& secret : secrets) {
            EXPECT_EQ(log.find(secret), std::string::npos) << "in the day log:\n" << log;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << "in the journal:\n" << run.err;
            EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
        }
        return run;
    }

    std::string DayLog() { return DayLogsIn(install + "/log"); }

    // The day log's lines as "letter text".
    Lines Entries() {
        Lines entries;
        for (const std::string& line : SplitCrLfLines(DayLog())) {
            if (std::optional<DayLogLine> parsed = ParseDayLogLine(line)) {
                entries.push_back(std::string(1, parsed->letter) + " " + parsed->text);
            }
        }
        return entries;
    }

    // Whether the day log holds the entry ("letter text") exactly once.
    bool Logged(const std::string& entry) {
        const Lines entries = Entries();
        return std::count(entries.begin(), entries.end(), entry) == 1;
    }

    // Whether an exchange line (of either protocol) shows text.
    bool Exchanged(const std::string& text) {
        for (const std::string& entry : Entries()) {
            if (entry.substr(2) == text) {
                return true;
            }
        }
        return false;
    }

    std::string Jwt(TokenClaims claims, const std::string& signingKey = "") {
        return SignedJwt(claims, signingKey.empty() ? key : signingKey);
    }

    TempHome home;
    std::string install = home.File("install");
    std::string key = RandomBytes(32);
    std::unique_ptr<Pop3ServerProcess> pop;
    std::unique_ptr<SmtpServerProcess> smtp;
    int starts = 0;
    int tokens = 0;
};

TEST_F(EndToEndOAuthTest, Xoauth2AndOAuthBearerEachLogInAndCollect) {
    StartSmtp();
    for (const std::string mechanisms : {"xoauth2", "xoauth2 oauthbearer"}) {
        StartPop(mechanisms);
        const std::string token = Jwt({.subject = "ann"});
        AddAccount(16, PrintsToken(token));
        fs::remove_all(install + "/log");
        // Nor its signature alone, nor the responses that carry it.
        const std::string port = std::to_string(pop->Port());
        const CapturedRun run = Run({token, token.substr(token.rfind('.') + 1),
                                     Base64Encode("user=ann\x01"
                                                  "auth=Bearer " +
                                                  token + "\x01\x01"),
                                     Base64Encode("n,a=ann,\x01host=127.0.0.1\x01port=" + port +
                                                  "\x01" + "auth=Bearer " + token + "\x01\x01")});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(pop->Count("ann"), 0) << mechanisms;
        const std::string used = mechanisms == "xoauth2" ? "XOAUTH2" : "OAUTHBEARER";
        EXPECT_TRUE(Exchanged("> AUTH " + used)) << mechanisms;
        EXPECT_TRUE(Exchanged("<keep it quiet>")) << mechanisms;
        EXPECT_FALSE(Exchanged("> USER ann")) << mechanisms;
    }
    EXPECT_EQ(smtp->Delivered("ann@example.com").size(), 2u);
}

// Each refusal is the server's: proved by the good token that follows on
// the same server. The wrong audience is refused only where the server's
// build checks it, which this test finds out on this machine.
TEST_F(EndToEndOAuthTest, ExpiredForeignAndForgedTokensCollectNothing) {
    StartSmtp();
    const std::time_t now = std::time(nullptr);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"expired", Jwt({.subject = "ann", .issued = now - 7200, .expires = now - 3600})},
        {"wrong audience", Jwt({.subject = "ann", .audience = "someone-else"})},
        {"bad signature", Jwt({.subject = "ann"}, RandomBytes(32))},
        {"another user's", Jwt({.subject = "bob"})},
    };
    for (const auto& [mechanisms, status] : std::vector<std::pair<std::string, std::string>>{
             {"xoauth2", "401"}, {"xoauth2 oauthbearer", "invalid_token"}}) {
        StartPop(mechanisms);
        const std::string used = mechanisms == "xoauth2" ? "XOAUTH2" : "OAUTHBEARER";
        for (const auto& [what, token] : refused) {
            AddAccount(16, PrintsToken(token));
            fs::remove_all(install + "/log");
            Run({token});
            EXPECT_TRUE(Logged("E Pop server 127.0.0.1 refused the " + used +
                               " log-in of account ann: -ERR [AUTH] Authentication failed. "
                               "(status " +
                               status + ")"))
                << what << ", " << used << ":\n"
                << DayLog();
            EXPECT_EQ(pop->Count("ann"), 1) << what << ", " << used;
        }
        AddAccount(16, PrintsToken(Jwt({.subject = "ann"})));
        Run({});
        EXPECT_EQ(pop->Count("ann"), 0) << used;
    }
    EXPECT_EQ(smtp->Delivered("ann@example.com").size(), 2u);
}

TEST_F(EndToEndOAuthTest, AFailingTokenCommandLogsInNotAtAll) {
    StartSmtp();
    StartPop("xoauth2 oauthbearer");
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"sh -c 'echo \"refresh token revoked\" >&2; echo half-a-token; exit 3'",
         "exit status 3: refresh token revoked"},
        {"/nonexistent/gannet-oauth2 --account ann",
         "cannot start /nonexistent/gannet-oauth2: No such file or directory"},
        {"true", "no token on the first line of its output"},
        {"", "no command line set"},
        {"helper \"open", "unclosed double quote in the command line"},
    };
    for (const auto& [command, failure] : commands) {
        AddAccount(16, command);
        fs::remove_all(install + "/log");
        Run({"half-a-token"});
        EXPECT_TRUE(
            Logged("E Token command for account ann on pop server 127.0.0.1 failed: " + failure))
            << command << ":\n"
            << DayLog();
        EXPECT_FALSE(Exchanged("> AUTH OAUTHBEARER")) << command;
        EXPECT_EQ(pop->Count("ann"), 1) << command;
    }
    EXPECT_TRUE(smtp->Delivered("ann@example.com").empty());
}

// Real tokens run to kilobytes: one of 3000 octets goes on one line.
TEST_F(EndToEndOAuthTest, TheSmtpLogInTakesItsOwnTokenCommand) {
    const std::string token = "smtp." + std::string(3000, 'T');
    for (const std::string mechanisms : {"XOAUTH2", "XOAUTH2 OAUTHBEARER"}) {
        const SmtpBearerLogIn bearer{"relay@example.com", token, mechanisms};
        StartSmtp(&bearer);
        StartPop("xoauth2");
        AddAccount(0, "");
        for (const bool good : {false, true}) {
            const std::string sent = good ? token : "smtp.revoked";
            UseSmtpBearer(bearer, PrintsToken(sent));
            fs::remove_all(install + "/log");
            Run({sent});
            const std::string used = mechanisms == "XOAUTH2" ? "XOAUTH2" : "OAUTHBEARER";
            EXPECT_TRUE(Exchanged("> AUTH " + used)) << used;
            if (!good) {
                // Refused, the message stays where it is.
                EXPECT_TRUE(Logged(
                    "E Authentication with smtp server 127.0.0.1 failed: 535 5.7.8 Authentication "
                    "credentials invalid (status " +
                    std::string(used == "XOAUTH2" ? "401" : "invalid_token") + ")"))
                    << DayLog();
                EXPECT_EQ(pop->Count("ann"), 1) << used;
                EXPECT_TRUE(smtp->Delivered("ann@example.com").empty()) << used;
            } else {
                EXPECT_EQ(pop->Count("ann"), 0) << used << "\n" << DayLog();
                EXPECT_EQ(smtp->Delivered("ann@example.com").size(), 1u) << used;
            }
        }
    }
}

TEST_F(EndToEndOAuthTest, AFailingSmtpTokenCommandLeavesTheMailbox) {
    const SmtpBearerLogIn bearer{"relay@example.com", "smtp.token"};
    StartSmtp(&bearer);
    StartPop("xoauth2");
    AddAccount(0, "");
    UseSmtpBearer(bearer, "sh -c 'echo offline >&2; exit 2'");
    Run({});
    EXPECT_TRUE(Logged("E Token command for smtp server 127.0.0.1 failed: exit status 2: offline"))
        << DayLog();
    EXPECT_FALSE(Exchanged("> AUTH OAUTHBEARER"));
    EXPECT_EQ(pop->Count("ann"), 1);
}

// Scripted servers: where a real one will not behave as needed.
class CollectorRunOAuthTest : public EndToEndOAuthTest {
  protected:
    void UseServers(int popPort, int smtpPort, const std::string& tokenCommand) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtpPort));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        parameters.WriteDword("Logging", 0x1ff);  // the exchanges too
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteString("Server", "127.0.0.1:" + std::to_string(popPort));
        account.WriteString("Account", Encrypter(kCredentialKey).Encrypt("ann@example.com"));
        account.WriteDword("LoginMethod", 16);
        account.WriteString("TokenCommand", tokenCommand);
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
    }
};

// Some servers take XOAUTH2 only as "AUTH XOAUTH2", "+ ", the response.
TEST_F(CollectorRunOAuthTest, Xoauth2InTwoStepsLogsInWhereTheOneLineFormIsRefused) {
    const std::string response = Base64Encode(
        "user=ann@example.com\x01"
        "auth=Bearer EwBwA8l6BAAU\x01\x01");
    FakePop3::Faults faults;
    faults.capabilities = {"UIDL", "SASL XOAUTH2"};
    faults.xoauth2 = response;
    FakePop3 scriptedPop({{"uid-1", Message("exchange")}}, faults);
    FakeSmtp scriptedSmtp({});
    UseServers(scriptedPop.Port(), scriptedSmtp.Port(), "echo EwBwA8l6BAAU");
    Run({"EwBwA8l6BAAU", response});
    scriptedPop.Finish();
    scriptedSmtp.Finish();
    const Lines commands = scriptedPop.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ((Lines{commands[0], commands[1], commands[2]}),
              (Lines{"CAPA", "AUTH XOAUTH2", response}));
    EXPECT_EQ(scriptedSmtp.Delivered().size(), 1u);
    EXPECT_EQ(scriptedPop.Mailbox(), Lines{});
}

TEST_F(CollectorRunOAuthTest, AServerOfferingNeitherMechanismGetsNoLogInAndNoTokenAsked) {
    FakePop3::Faults faults;
    faults.capabilities = {"UIDL", "SASL PLAIN LOGIN"};
    FakePop3 scriptedPop({{"uid-1", Message("plain")}}, faults);
    FakeSmtp scriptedSmtp({});
    const std::string asked = home.File("asked");
    UseServers(scriptedPop.Port(), scriptedSmtp.Port(), "touch " + asked);
    Run({});
    scriptedPop.Finish();
    scriptedSmtp.Finish();
    EXPECT_EQ(scriptedPop.Commands(), Lines{"CAPA"});
    EXPECT_FALSE(fs::exists(asked));
    EXPECT_TRUE(
        Logged("E Pop server 127.0.0.1 offers neither OAUTHBEARER nor XOAUTH2, account "
               "ann@example.com not logged in"))
        << DayLog();
    EXPECT_EQ(scriptedPop.Mailbox(), Lines{"uid-1"});
}

}  // namespace
