// The MSN log-in with the toy provider against scripted POP3 and SMTP servers.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "collector/login/msn_security.h"
#include "collector/login/msn_security_testing.h"
#include "common/base64.h"
#include "common/encrypter.h"
#include "common/event_log_testing.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "net/win_socket.h"
#include "tests/helpers/toy_security_proof.h"
#include "tests/support/logged_test.h"
#include "tests/support/process.h"
#include "tests/support/scripted_server.h"

namespace {

using Lines = std::vector<std::string>;

// The challenge every scripted server sends, with nonce 4f1c. Response proves a password against
// this same nonce.
const std::string kChallenge = "CHALLENGE 4f1c";

// What the client must answer to kChallenge as user ann with password secret.
std::string Response(const std::string& password = "secret", const std::string& user = "ann") {
    // The expected token names the user and carries the toy package's proof of the password over
    // nonce 4f1c, Base64-encoded as it travels.
    return Base64Encode("RESPONSE " + user + " " + ToySecurityProof("4f1c", password));
}

// gethostname may write 128 bytes into a zeroed 129-byte buffer, so the name stays terminated even
// if cut short. The collector's EHLO is expected to carry this name.
std::string HostName() {
    char name[129] = {};
    gethostname(name, 128);
    return name;
}

class MsnTest : public LoggedTest {
  protected:
    // Clears every toy-provider switch the tests below set, so each test starts from the package's
    // default behaviour.
    void SetUp() override {
        LoggedTest::SetUp();
        unsetenv("TOY_SECURITY_PACKAGES");
        unsetenv("TOY_SECURITY_MAX_TOKEN");
        unsetenv("TOY_SECURITY_NO_TABLE");
        unsetenv("TOY_SECURITY_FAIL");
        unsetenv("TOY_SECURITY_STRICT_START");
        unsetenv("TOY_SECURITY_OVERSTATE");
        SetSecurityProviderForTesting(GANNET_TOY_PROVIDER);
    }

    void TearDown() override {
        SetSecurityProviderForTesting("");
        LoggedTest::TearDown();
    }

    // A server that checks the response itself, as a real one would.
    LoopbackPeer::Script CheckingPop3(const std::string& expected) {
        // Answers AUTH MSN with a bare "+ " and the NEGOTIATE token with the Base64 challenge,
        // recording each line. It stops quietly if the client closes early. The third line is
        // compared with expected and answered +OK or -ERR.
        return [this, expected](int fd) {
            for (const std::string& reply : {std::string("+ "), "+ " + Base64Encode(kChallenge)}) {
                std::optional<std::string> line = ReceiveLine(fd);
                if (!line) {
                    return;
                }
                transcript.Add(*line);
                SendAll(fd, reply + "\r\n");
            }
            std::optional<std::string> response = ReceiveLine(fd);
            transcript.Add(response.value_or("<closed>"));
            SendAll(fd, response == expected ? "+OK welcome\r\n" : "-ERR wrong\r\n");
        };
    }

    // InitSecurityInterface runs first; when it fails, PopAuthMsn is never called and the log-in
    // counts as refused.
    bool PopLogIn(LoopbackPeer::Script script, const std::string& user = "ann") {
        LoopbackPeer server(std::move(script));
        WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
        connection.Connect("127.0.0.1", server.Port());
        bool accepted =
            InitSecurityInterface() && PopAuthMsn(connection, user, "secret", "pop.example.com");
        connection.Disconnect();
        server.Accepted();
        return accepted;
    }

    // Looks for an exact whole log entry, not a substring.
    bool Logged(const std::string& entry) {
        Lines entries = LogEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    Transcript transcript;
};

// AUTH MSN, the NEGOTIATE token and the response are the three lines the server receives. The
// command is logged with the "* > " prefix.
TEST_F(MsnTest, APop3LogInTakesThreeExchanges) {
    EXPECT_TRUE(PopLogIn(CheckingPop3(Response())));
    EXPECT_EQ(transcript.Lines(), (Lines{"AUTH MSN", Base64Encode("NEGOTIATE ann"), Response()}));
    EXPECT_TRUE(Logged("* > AUTH MSN"));
}

TEST_F(MsnTest, AWrongProofIsRefusedByTheServer) {
    EXPECT_FALSE(PopLogIn(CheckingPop3(Response("other password"))));
}

TEST_F(MsnTest, AnErrAnswerToAuthMsnEndsAfterOneExchange) {
    EXPECT_FALSE(PopLogIn(Replies({"-ERR no such mechanism"}, transcript)));
    EXPECT_EQ(transcript.Lines(), Lines{"AUTH MSN"});  // no token was made or sent
}

TEST_F(MsnTest, SmtpIgnoresTheTextOfTheFirst334) {
    setenv("TOY_SECURITY_STRICT_START", "1", 1);  // the package refuses input to its first step
    // Under STRICT_START the first 334's text would make the package fail. Success shows that SMTP
    // sends NEGOTIATE without passing that text on.
    LoopbackPeer server(Replies({"334 " + Base64Encode("CHALLENGE ignored"),
                                 "334 " + Base64Encode(kChallenge), "235 welcome"},
                                transcript));
    WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
    connection.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(InitSecurityInterface());
    std::string reply;
    EXPECT_TRUE(SmtpAuthMsn(connection, "ann", "secret", "mail.example.com", reply));
    connection.Disconnect();
    server.Accepted();
    EXPECT_EQ(transcript.Lines(), (Lines{"AUTH MSN", Base64Encode("NEGOTIATE ann"), Response()}));
}

struct PackageFailure {
    const char* step;
    std::string logged;
};

// Either failure ends the log-in right after AUTH MSN, and the name of the failing call is logged
// with its error.
TEST_F(MsnTest, APackageThatCannotStartEndsTheLogInBeforeAnyToken) {
    const std::vector<PackageFailure> cases = {
        {"query", "E QuerySecurityPackageInfo failed, error 80090305"},
        {"acquire", "E AcquireCredentialsHandle failed, error 8009030e"},
    };
    for (const PackageFailure& test : cases) {
        setenv("TOY_SECURITY_FAIL", test.step, 1);
        Transcript sent;
        EXPECT_FALSE(PopLogIn(Replies({"+ "}, sent))) << test.step;
        EXPECT_TRUE(Logged(test.logged)) << test.step;
        EXPECT_EQ(sent.Lines(), Lines{"AUTH MSN"}) << test.step;
    }
}

// A package that claims more than the buffer it was given is not believed.
TEST_F(MsnTest, ATokenLongerThanItsBufferIsRefused) {
    // The toy package claims one byte more than its 256-byte buffer, so nothing is sent after AUTH
    // MSN.
    setenv("TOY_SECURITY_OVERSTATE", "1", 1);
    Transcript sent;
    EXPECT_FALSE(PopLogIn(Replies({"+ "}, sent)));
    EXPECT_TRUE(Logged("E MSN token of 257 bytes exceeds the package's 256"));
    EXPECT_EQ(sent.Lines(), Lines{"AUTH MSN"});
}

struct ExchangeLogging {
    std::uint32_t mask;
    Lines expected;
};

// Each form logs its exchange as the dialogue it belongs to, so that the
// Logging bits of POP3 and SMTP choose them apart.
TEST_F(MsnTest, TheExchangeIsLoggedAsItsOwnDialogue) {
    const std::string first = Base64Encode("NEGOTIATE ann");
    const std::vector<ExchangeLogging> cases = {
        {0x40,
         {"* > AUTH MSN", "* < + ", "* > " + first, "* < + " + Base64Encode(kChallenge),
          "* > " + Response(), "* < +OK welcome"}},
        {0x100,
         {"* > AUTH MSN", "* < 334 " + Base64Encode("CHALLENGE ignored"), "* > " + first,
          "* < 334 " + Base64Encode(kChallenge), "* > " + Response(), "* < 235 welcome"}},
    };
    for (const ExchangeLogging& test : cases) {
        // A fresh log directory and a restarted log make LogEntries hold only what this mask lets
        // through.
        std::filesystem::remove_all(logDirectory);
        std::filesystem::create_directory(logDirectory);
        // Both log-ins run under each mask. 0x40 must keep only the POP3 exchange and 0x100 only
        // the SMTP one.
        WriteParameter("Logging", test.mask);
        RestartLogForTesting();
        EXPECT_TRUE(PopLogIn(CheckingPop3(Response())));
        LoopbackPeer server(Replies({"334 " + Base64Encode("CHALLENGE ignored"),
                                     "334 " + Base64Encode(kChallenge), "235 welcome"},
                                    transcript));
        WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
        connection.Connect("127.0.0.1", server.Port());
        std::string reply;
        EXPECT_TRUE(SmtpAuthMsn(connection, "ann", "secret", "mail.example.com", reply));
        connection.Disconnect();
        server.Accepted();
        EXPECT_EQ(LogEntries(), test.expected) << test.mask;
    }
}

// The real collector with the toy provider beside it: the user names and
// passwords of the account and of the SMTP log-in reach the package (the
// tokens carry the user and a proof of the password), and a refusal after
// the exchange is reported with the server's reply.
TEST_F(MsnTest, BothSessionsOfARealRunLogInWithTheirOwnCredentials) {
    namespace fs = std::filesystem;
    // The collector and the toy provider are copied into one directory, the provider under the
    // file name libgannet_security.so.
    const std::string install = home.File("install");
    fs::create_directory(install);
    fs::copy_file(GANNET_BINARY, install + "/gannet");
    fs::copy_file(GANNET_TOY_PROVIDER, install + "/libgannet_security.so");
    // Credentials are written scrambled with kCredentialKey, the form in which the collector reads
    // them back.
    Encrypter scrambler(kCredentialKey);
    WriteParameter("SmtpServer", "127.0.0.1");
    WriteParameter("SmtpUseDunAddress", 0u);
    WriteParameter("SmtpAuth", 1u);
    WriteParameter("SmtpAuthUser", scrambler.Encrypt("relay"));
    WriteParameter("SmtpAuthPass", scrambler.Encrypt("relay-pw"));
    // The SMTP session sends EHLO with this host's name, then the relay user's MSN exchange. QUIT
    // is appended below, since it follows either verdict.
    const Lines smtpSent = {"EHLO " + HostName(), "AUTH MSN", Base64Encode("NEGOTIATE relay"),
                            Response("relay-pw", "relay")};
    // The POP3 session gets CAPA refused, logs in as ann by MSN, then sends STAT and UIDL on an
    // empty drop, and QUIT.
    const Lines popSent = {"CAPA", "AUTH MSN", Base64Encode("NEGOTIATE ann"), Response(), "STAT",
                           "UIDL", "QUIT"};
    for (const std::string& verdict : {std::string("235 welcome"), std::string("535 refused")}) {
        // The verdict's first digit decides the case: 235 is accepted and 535 refused.
        const bool accepted = verdict[0] == '2';
        Transcript smtp, pop;
        LoopbackPeer smtpServer(Replies({"220 ready", "250 AUTH MSN", "334 ",
                                         "334 " + Base64Encode(kChallenge), verdict, "221 bye"},
                                        smtp));
        LoopbackPeer popServer(
            Replies({"+OK ready", "-ERR no CAPA here", "+ ", "+ " + Base64Encode(kChallenge),
                     "+OK welcome", "+OK 0 0", "+OK\r\n.", "+OK bye"},
                    pop));
        WriteParameter("SmtpPort", static_cast<std::uint32_t>(smtpServer.Port()));
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteString("Server", "127.0.0.1:" + std::to_string(popServer.Port()));
        account.WriteString("Account", scrambler.Encrypt("ann"));
        account.WriteString("Password", scrambler.Encrypt("secret"));
        // LoginMethod 2 gives this account the MSN log-in that popSent expects.
        account.WriteDword("LoginMethod", 2);
        account.Close();
        // A refused log-in is an error: its only account failed.
        EXPECT_EQ(RunProcess({install + "/gannet"}), accepted ? 0 : 2);
        smtpServer.Accepted();
        Lines expectedSmtp = smtpSent;
        expectedSmtp.push_back("QUIT");
        EXPECT_EQ(smtp.Lines(), expectedSmtp) << verdict;
        if (accepted) {
            popServer.Accepted();
            EXPECT_EQ(pop.Lines(), popSent);
            EXPECT_TRUE(Logged("I 0 unread messages to collect"));
        } else {
            // After the SMTP refusal, the POP3 server is checked through StopListening instead of
            // Accepted. The error line quotes the SMTP server's own reply.
            EXPECT_EQ(popServer.StopListening(), 0);
            EXPECT_TRUE(Logged("E Authentication with smtp server 127.0.0.1 failed: 535 refused"));
        }
    }
}

TEST_F(MsnTest, AContextErrorEndsTheLogIn) {
    // User "fail" makes the toy package fail in InitializeSecurityContext.
    EXPECT_FALSE(PopLogIn(CheckingPop3(Response()), "fail"));
    EXPECT_TRUE(Logged("E InitializeSecurityContext failed, error 80090308"));
}

TEST_F(MsnTest, TokensThatDoNotFitAreRefusedWithoutOverflow) {
    // A challenge longer than the package's tokens (256 bytes).
    LoopbackPeer server(Replies({"+ ", "+ " + Base64Encode(std::string(300, 'C'))}, transcript));
    WinSocket connection(SOCK_STREAM, 0, 5000, 5000);
    connection.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(InitSecurityInterface());
    EXPECT_FALSE(PopAuthMsn(connection, "ann", "secret", "pop.example.com"));
    // A 300-byte challenge exceeds the package's 256 bytes, so both sizes are logged and the
    // log-in fails.
    EXPECT_TRUE(Logged("E MSN challenge of 300 bytes exceeds the package's 256"));
    connection.Disconnect();
    server.Accepted();

    // A token whose Base64 form is longer than a line may be.
    setenv("TOY_SECURITY_MAX_TOKEN", "1024", 1);
    Transcript big;
    LoopbackPeer other(Replies({"+ "}, big));
    WinSocket second(SOCK_STREAM, 0, 5000, 5000);
    second.Connect("127.0.0.1", other.Port());
    EXPECT_FALSE(PopAuthMsn(second, "big", "secret", "pop.example.com"));
    EXPECT_TRUE(Logged("E MSN token of 1368 characters does not fit a line"));
    second.Disconnect();
    other.Accepted();
    EXPECT_EQ(big.Lines(), Lines{"AUTH MSN"});
}

TEST_F(MsnTest, SessionsArrivingTogetherLoadTheProviderOnce) {
    // Eight threads call InitSecurityInterface at once, and every one must succeed.
    std::vector<std::thread> sessions;
    std::atomic<int> ready{0};
    for (int i = 0; i < 8; ++i) {
        sessions.emplace_back([&ready] { ready += InitSecurityInterface() ? 1 : 0; });
    }
    for (std::thread& session : sessions) {
        session.join();
    }
    EXPECT_EQ(ready.load(), 8);
    // RTLD_NOLOAD only finds the provider if it is already loaded. Its counter must show its
    // interface entry point was called once. The dlclose drops the reference taken here.
    void* provider = dlopen(GANNET_TOY_PROVIDER, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(provider, nullptr);
    auto calls = reinterpret_cast<int (*)()>(dlsym(provider, "ToySecurityInterfaceCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 1);
    dlclose(provider);
}

// A failed load is not remembered: once its cause is removed, the next call succeeds.
TEST_F(MsnTest, AMissingProviderOrPackageFailsAndTheNextCallTriesAgain) {
    SetSecurityProviderForTesting("/nonexistent/libgannet_security.so");
    EXPECT_FALSE(InitSecurityInterface());
    EXPECT_TRUE(Logged("E Unable to load sercurity/secur32.dll, error 2"));

    SetSecurityProviderForTesting(GANNET_TOY_PROVIDER);
    // A provider offering only NTLM and Kerberos lacks the package this log-in needs.
    setenv("TOY_SECURITY_PACKAGES", "NTLM,Kerberos", 1);
    EXPECT_FALSE(InitSecurityInterface());
    EXPECT_TRUE(Logged("E MSN Security package not installed"));

    unsetenv("TOY_SECURITY_PACKAGES");
    EXPECT_TRUE(InitSecurityInterface());
}

TEST_F(MsnTest, WithoutItsNamedMutexNoLogInStarts) {
    // A file where the named objects' directory belongs: no lock file can be made.
    std::filesystem::remove_all(home.File("objects"));
    // A plain file where the objects directory belongs makes creating the lock file beneath it
    // fail with ENOTDIR.
    WriteFile(home.File("objects"), "");
    EXPECT_FALSE(InitSecurityInterface());
    EXPECT_TRUE(Logged("E Unable to create MSN security mutex, error 20"));  // ENOTDIR
}

TEST_F(MsnTest, ALibraryThatIsNoProviderOrGivesNoTableFails) {
    // A library that loads but lacks the entry point fails first. Then a provider that returns no
    // table fails. Once its switch is cleared, the next call succeeds, so neither failure is
    // cached.
    SetSecurityProviderForTesting(GANNET_RAS_LIBRARY);  // a library without the entry point
    EXPECT_FALSE(InitSecurityInterface());
    EXPECT_TRUE(Logged("E Unable to load SSPI, error 0"));

    SetSecurityProviderForTesting(GANNET_TOY_PROVIDER);
    setenv("TOY_SECURITY_NO_TABLE", "1", 1);
    EXPECT_FALSE(InitSecurityInterface());
    unsetenv("TOY_SECURITY_NO_TABLE");
    EXPECT_TRUE(Logged("E Unable to get SSPI interface"));
    EXPECT_TRUE(InitSecurityInterface());
}

}  // namespace
