// Faults at every step of a collection, between the real collector and real
// servers: a proxy cuts or stalls the POP3 or the SMTP connection once. Then
// runs without faults must end with every message delivered at least once,
// nothing deleted that was not delivered, and the store files whole. The
// matrix of faults and outcomes is printed.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/day_log.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_authority.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 3;
constexpr int kRecoveryRuns = 3;

struct Step {
    const char* name;
    bool smtp;  // which connection breaks
    FaultProxy::Fault fault;
};

std::vector<Step> Steps(FaultProxy::Action action) {
    using F = FaultProxy::Fault;
    return {
        {"POP3 greeting", false, F{action, "", 0, false}},
        {"POP3 USER", false, F{action, "USER", 0, false}},
        {"POP3 PASS", false, F{action, "PASS", 0, false}},
        {"POP3 STAT", false, F{action, "STAT", 0, false}},
        {"POP3 UIDL", false, F{action, "UIDL", 0, false}},
        {"RETR 2 at its start", false, F{action, "RETR 2", 0, false}},
        {"RETR 2 in the header", false, F{action, "RETR 2", 60, false}},
        {"RETR 2 in the body", false, F{action, "RETR 2", 3000, false}},
        {"DELE 2", false, F{action, "DELE 2", 0, false}},
        {"POP3 QUIT", false, F{action, "QUIT", 0, false}},
        {"SMTP MAIL", true, F{action, "MAIL", 0, false}},
        {"SMTP RCPT", true, F{action, "RCPT", 0, false}},
        {"SMTP DATA", true, F{action, "DATA", 0, false}},
        {"SMTP in the message", true, F{action, "DATA", 2500, true}},
        {"SMTP final reply", true, F{action, ".", 0, false}},
    };
}

// About 4 KB in lines of 70 characters, as the SMTP server wants them.
std::string Body() {
    std::string body;
    for (int line = 0; line < 60; ++line) {
        body += std::string(70, 'b') + "\r\n";
    }
    return body;
}

std::string MessageId(int m) {
    return "<fault-" + std::to_string(m) + "@example.org>";
}

class FaultInjectionTest : public ::testing::Test {
  protected:
    // One scenario in a machine of its own; the outcome as a line of the matrix.
    // With tls, both sides speak TLS from the start (certificates of an
    // authority made for the test) and the proxy sees only ciphertext.
    std::string Scenario(const Step& step, bool tls = false) {
        TempHome home;
        std::unique_ptr<TestAuthority> authority;
        TlsFiles server;
        if (tls) {
            authority = std::make_unique<TestAuthority>(home.File("authority"), "Fault CA");
            server = authority->Issue("server", {"IP:127.0.0.1"});
        }
        Pop3ServerProcess pop(home.File("pop3"), {"ann:pw"}, tls ? &server : nullptr);
        SmtpServerProcess smtp(home.File("smtp"), "", "", tls ? &server : nullptr, true);
        for (int m = 0; m < kMessages; ++m) {
            pop.Drop("ann", "m" + std::to_string(m),
                     "From: dora@example.org\r\nTo: ann@example.com\r\nMessage-Id: " +
                         MessageId(m) + "\r\nSubject: " + std::to_string(m) + "\r\n\r\n" + Body());
        }
        const int popPort = tls ? pop.TlsPort() : pop.Port();
        FaultProxy proxy(step.smtp ? smtp.Port() : popPort, step.fault);
        std::string install = home.File("install");
        fs::create_directory(install);
        fs::copy_file(GANNET_BINARY, install + "/gannet");
        Configure(step.smtp ? proxy.Port() : smtp.Port(), step.smtp ? popPort : proxy.Port());
        if (tls) {
            SecureBothSides(authority->Certificate());
        }

        // A fault that cost the session its connection is an error: the run
        // failed; one the retries got over is none.
        const int first = RunProcess({install + "/gannet"});
        EXPECT_TRUE(first == 0 || first == 2) << step.name << ": " << first;
        int runs = 1;
        for (; runs <= kRecoveryRuns && pop.Count("ann") > 0; ++runs) {
            EXPECT_EQ(RunProcess({install + "/gannet"}), 0) << step.name;
        }

        std::map<std::string, int> copies;
        int distinct = 0;
        for (const std::string& message : smtp.Delivered("ann@example.com")) {
            std::size_t at = message.find("Message-Id: ");
            ++copies[message.substr(at + 12, message.find("\r\n", at) - at - 12)];
        }
        int duplicates = 0;
        for (int m = 0; m < kMessages; ++m) {
            EXPECT_GE(copies[MessageId(m)], 1) << step.name << ": " << MessageId(m) << " lost";
            distinct += copies[MessageId(m)] > 0 ? 1 : 0;
            duplicates += std::max(0, copies[MessageId(m)] - 1);
        }
        EXPECT_EQ(pop.Count("ann"), 0) << step.name << DayLog(install);
        ExpectWholeStores(install, step.name);
        std::ostringstream row;
        row << std::left << std::setw(24) << step.name << (proxy.Fired() ? "fired" : "NOT FIRED")
            << ", delivered " << distinct << "/" << kMessages << ", duplicates " << duplicates
            << ", runs " << runs;
        EXPECT_TRUE(proxy.Fired()) << step.name;
        return row.str();
    }

    void Configure(int smtpVia, int popVia) {
        Encrypter scrambler(kCredentialKey);
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtpVia));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        // Short time-outs, so that a stalled connection is given up quickly.
        for (const char* timeout :
             {"PopRxTimeout", "PopTxTimeout", "SmtpRxTimeout", "SmtpTxTimeout"}) {
            parameters.WriteDword(timeout, 1);
        }
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteString("Server", "127.0.0.1:" + std::to_string(popVia));
        account.WriteString("Account", scrambler.Encrypt("ann"));
        account.WriteString("Password", scrambler.Encrypt("pw"));
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
    }

    static void SecureBothSides(const std::string& authority) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteDword("SmtpSecurity", 3);
        parameters.WriteString("TlsCaFile", authority);
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteDword("PopSecurity", 2);
    }

    static std::string DayLog(const std::string& install) {
        std::string text;
        for (const auto& file : fs::directory_iterator(install + "/log")) {
            text += ReadFile(file.path().string());
        }
        return text;
    }

    static void ExpectWholeStores(const std::string& install, const char* name) {
        for (const auto& entry : fs::directory_iterator(install)) {
            std::string file = entry.path().filename().string();
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".dat") != 0) {
                continue;
            }
            std::string text = ReadFile(entry.path().string());
            EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0)
                << name << ": " << file << " is torn";
            for (const std::string& line : SplitCrLfLines(text)) {
                EXPECT_NE(line.find(' '), std::string::npos)
                    << name << ": " << file << ": " << line;
            }
        }
    }
};

TEST_F(FaultInjectionTest, CutsAtEveryStepLoseNothing) {
    std::cout << "fault matrix, connections cut:\n";
    for (const Step& step : Steps(FaultProxy::Action::kCut)) {
        std::cout << "  " << Scenario(step) << "\n";
    }
}

TEST_F(FaultInjectionTest, StallsPastTheTimeOutAtEveryStepLoseNothing) {
    std::cout << "fault matrix, connections stalled past the time-out:\n";
    for (const Step& step : Steps(FaultProxy::Action::kStall)) {
        std::cout << "  " << Scenario(step) << "\n";
    }
}

// Over TLS the proxy cannot read the commands: it breaks the connections at
// byte counts instead, in the handshake, around the log-in, and in the middle
// of the messages (about 4.3 KB each), on each side.
TEST_F(FaultInjectionTest, CutsAndStallsOverTlsLoseNothing) {
    using F = FaultProxy::Fault;
    std::cout << "fault matrix over TLS:\n";
    for (const FaultProxy::Action action : {FaultProxy::Action::kCut, FaultProxy::Action::kStall}) {
        const char* how = action == FaultProxy::Action::kCut ? "cut" : "stall";
        const std::vector<Step> steps = {
            {"POP3 TLS handshake", false, F{action, "", 50, false}},
            {"POP3 TLS log-in", false, F{action, "", 2500, false}},
            {"POP3 TLS message 2", false, F{action, "", 9000, false}},
            {"SMTP TLS handshake", true, F{action, "", 100, true}},
            {"SMTP TLS message 2", true, F{action, "", 7000, true}},
        };
        for (const Step& step : steps) {
            std::cout << "  " << how << ": " << Scenario(step, true) << "\n";
        }
    }
}

}  // namespace
