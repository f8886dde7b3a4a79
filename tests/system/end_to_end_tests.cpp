// The real collector between a real POP3 server (Dovecot) and a real SMTP
// server (aiosmtpd).
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "collector/stores/seen_stores.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_authority.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Fixture for the end-to-end tests. StartServers must run before AddAccount, because AddAccount
// reads pop->Port() for its default server address. Run starts the installed binary, and DayLog
// and LoggedAs read what it wrote under install/log. All registry writes go to the same Parameters
// and Collection<n> keys, so a later write to a key replaces the earlier value.
class EndToEndTest : public ::testing::Test {
  protected:
    // With TLS files Dovecot offers STLS and implicit TLS; the SMTP server
    // then requires STARTTLS (or, implicit, speaks TLS from the start).
    void StartServers(const Lines& users, const TlsFiles* popTls = nullptr,
                      const TlsFiles* smtpTls = nullptr, bool smtpImplicit = false,
                      const std::string& smtpUser = "") {
        // Each start anew: servers of their own, in directories of their own.
        pop.reset();
        smtp.reset();
        // The counter numbers the directories pop3-1/smtp-1, then pop3-2/smtp-2 and so on. A test
        // that calls StartServers in a loop therefore never reuses a server's directory.
        const std::string n = std::to_string(++starts);
        pop = std::make_unique<Pop3ServerProcess>(home.File("pop3-" + n), users, popTls);
        // The relay password goes with a user name only; an empty smtpUser gives an empty
        // password, meaning no SMTP login is required.
        smtp = std::make_unique<SmtpServerProcess>(home.File("smtp-" + n), smtpUser,
                                                   smtpUser.empty() ? "" : "relay-pw", smtpTls,
                                                   smtpImplicit);
        // If the directory already exists, create_directory returns false without throwing.
        // overwrite_existing lets a second StartServers in the same test replace the binary
        // instead of failing on the existing copy.
        fs::create_directory(install);
        fs::copy_file(GANNET_BINARY, install + "/gannet", fs::copy_options::overwrite_existing);
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp->Port()));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        // Messages whose headers name no recipient are delivered here;
        // AMessageNamingNoOneReachesTheDefaultMailbox relies on it.
        parameters.WriteString("DefaultMailbox", "postmaster@example.com");
    }

    // The defaults are login method 0, LeaveDays 0 (delete after delivery) and, when server is
    // empty, the fixture's plain POP3 port on 127.0.0.1. Calling it again with the same n rewrites
    // the same Collection key, which the login-method loop relies on.
    void AddAccount(int n, const std::string& user, const std::string& password,
                    std::uint32_t loginMethod = 0, std::uint32_t leaveDays = 0,
                    const std::string& server = "") {
        Encrypter scrambler(kCredentialKey);
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteString("Server",
                            server.empty() ? "127.0.0.1:" + std::to_string(pop->Port()) : server);
        // Account and password are stored as Encrypter output under kCredentialKey, not as plain
        // text.
        account.WriteString("Account", scrambler.Encrypt(user));
        account.WriteString("Password", scrambler.Encrypt(password));
        account.WriteDword("LoginMethod", loginMethod);
        account.WriteDword("LeaveDays", leaveDays);
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
    }

    // Returns the collector's exit status; the tests expect 0 on success and 2 when the only
    // account failed.
    int Run() { return RunProcess({install + "/gannet"}); }

    // Whether a line of the day log holds text and is of that type.
    bool LoggedAs(char type, const std::string& text) {
        const std::string log = DayLog();
        // Only lines ending in CRLF are examined, so a final line without CRLF is skipped.
        for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            const std::string line = log.substr(start, end - start);
            // The character at index 9 is taken as the entry's type letter. Lines of nine
            // characters or fewer can't hold one and are skipped.
            if (line.size() > 9 && line[9] == type && line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string DayLog() {
        std::string text;
        // Log files are concatenated in directory order, which is unspecified. Callers only search
        // the result, so the order does not matter.
        for (const auto& entry : fs::directory_iterator(install + "/log")) {
            text += ReadFile(entry.path().string());
        }
        return text;
    }

    TempHome home;
    std::string install = home.File("install");
    std::unique_ptr<Pop3ServerProcess> pop;
    std::unique_ptr<SmtpServerProcess> smtp;
    int starts = 0;
};

std::string Message(const std::string& subject, const std::string& extraHeader = "",
                    const std::string& body = "Hello.\r\n") {
    return "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com\r\nSubject: " + subject +
           "\r\nMessage-Id: <" + subject + "@partner.example.org>\r\n" + extraHeader + "\r\n" +
           body;
}

// The longest line this SMTP server takes is 998 characters, as RFC 5321 has it.
TEST_F(EndToEndTest, UserPassAndApopCollectEveryMessageByteForByte) {
    StartServers({"ann:secret"});
    // The lines cover dot-stuffing (a leading dot and a leading double dot), a line of exactly 998
    // characters, and raw 8-bit bytes.
    const std::string body =
        ".starts with a dot\r\n..two dots\r\n" + std::string(998, 'L') + "\r\n8-bit \xe9\xe8\r\n";
    std::multiset<std::string> expected;
    // Both login methods are tried on one account. Each pass drops two messages and rewrites
    // Collection0 with the next method.
    for (std::uint32_t method : {0u, 1u}) {
        std::string tricky = "tricky" + std::to_string(method);
        std::string plain = "plain" + std::to_string(method);
        pop->Drop("ann", plain, Message(plain));
        pop->Drop("ann", tricky,
                  Message(tricky, "Status: RO\r\nX-Folded: one\r\n\ttwo\tthree\r\n", body));
        expected.insert(Message(plain));
        // The expected copy lacks the Status header and has the folded header rewritten.
        // "one\r\n\ttwo\tthree" becomes "one\r\n two three", so the tabs turn into spaces.
        expected.insert(Message(tricky, "X-Folded: one\r\n two three\r\n", body));
        AddAccount(0, "ann", "secret", method);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(pop->Count("ann"), 0) << "deleted after delivery, login method " << method;
    }
    Lines delivered = smtp->Delivered("ann@example.com");
    EXPECT_EQ(std::multiset<std::string>(delivered.begin(), delivered.end()), expected);
    std::string log = DayLog();
    // " E " anywhere in the log would show an error-type entry.
    EXPECT_EQ(log.find(" E "), std::string::npos) << log;
}

// This server takes an empty RCPT TO, which would send the message to no
// one; a message that names no one goes to the default mailbox instead, and
// is deleted only once it is there.
TEST_F(EndToEndTest, AMessageNamingNoOneReachesTheDefaultMailbox) {
    StartServers({"ann:secret"});
    // The message has neither To nor Message-Id, so the To/Cc routing finds no recipient.
    const std::string message =
        "From: Dora <dora@partner.example.org>\r\nSubject: to no one\r\n\r\nHello.\r\n";
    pop->Drop("ann", "nobody", message);
    AddAccount(0, "ann", "secret");
    ASSERT_EQ(Run(), 0);
    // Comparing to a one-element list also checks that the message arrived exactly once.
    EXPECT_EQ(smtp->Delivered("postmaster@example.com"), Lines{message});
    EXPECT_EQ(pop->Count("ann"), 0);
    std::string log = DayLog();
    EXPECT_NE(log.find(" Message delivered to postmaster@example.com\r\n"), std::string::npos)
        << log;
}

TEST_F(EndToEndTest, MessagesLeftOnTheServerAreNotCollectedTwice) {
    StartServers({"ann:secret"});
    for (int i = 0; i < 3; ++i) {
        pop->Drop("ann", "m" + std::to_string(i), Message("left" + std::to_string(i)));
    }
    // LeaveDays 1 keeps the messages on the server. The second run must then find them all already
    // collected, so three deliveries are expected rather than six.
    AddAccount(0, "ann", "secret", 0, 1);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(smtp->Delivered("ann@example.com").size(), 3u);
    EXPECT_EQ(pop->Count("ann"), 3);
    Lines store;
    // The store file is located by installation, user, host and port.
    std::string text = ReadFile(UidlStorePath(install, "ann", "127.0.0.1", pop->Port()));
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        store.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(store.size(), 3u);
    for (const std::string& line : store) {
        // A blank at index 16 means a 16-character id precedes the stored time.
        EXPECT_EQ(line.find(' '), 16u) << line;  // Dovecot's 16-digit ids, then the time
    }
    std::string log = DayLog();
    EXPECT_NE(log.find("0 unread messages to collect"), std::string::npos);
    // The message-id store ends each entry with " <Message-Id>\r\n". Each of the three ids must be
    // there.
    std::string ids = ReadFile(install + "/msgids.dat");
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(ids.find(" <left" + std::to_string(i) + "@partner.example.org>\r\n"),
                  std::string::npos);
    }
}

// Six accounts of five messages each (30 ids), collected by four pool threads at once. Set
// equality fails if any session's save overwrote another's entries.
TEST_F(EndToEndTest, SessionsSavingTheMessageIdStoreAtOnceLoseNoEntry) {
    constexpr int kAccounts = 6;
    constexpr int kMessages = 5;
    Lines users;
    for (int n = 0; n < kAccounts; ++n) {
        users.push_back("user" + std::to_string(n) + ":pw");
    }
    StartServers(users);
    {
        RegistryKey parameters;
        // Open rather than Create, since StartServers has already made the key.
        ASSERT_EQ(parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteDword("PoolThreads", 4);
    }
    std::set<std::string> expected;
    for (int n = 0; n < kAccounts; ++n) {
        std::string user = "user" + std::to_string(n);
        AddAccount(n, user, "pw");
        for (int i = 0; i < kMessages; ++i) {
            std::string subject = user + "-" + std::to_string(i);
            pop->Drop(user, subject, Message(subject));
            expected.insert("<" + subject + "@partner.example.org>");
        }
    }
    ASSERT_EQ(Run(), 0);
    std::set<std::string> stored;
    std::string text = ReadFile(install + "/msgids.dat");
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        std::string line = text.substr(start, end - start);
        std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        // Only digits may come before the first blank, and the id after it is collected for
        // comparison.
        ASSERT_EQ(line.find_first_not_of("0123456789"), blank) << line;
        stored.insert(line.substr(blank + 1));
    }
    EXPECT_EQ(stored, expected);
    // Message() addresses every message to ann, so all 30 must arrive there.
    EXPECT_EQ(smtp->Delivered("ann@example.com").size(),
              static_cast<std::size_t>(kAccounts * kMessages));
}

}  // namespace

// Dovecot announces PIPELINING: the RETRs go out ahead of the replies, and
// the rules of the stores hold all the same: the expired messages deleted,
// the new ones collected once and left, the store naming what is left.
TEST_F(EndToEndTest, APipelinedDialogueKeepsTheStoresRight) {
    StartServers({"ann:secret"});
    RegistryKey parameters;
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    // 0xffff also logs the exchange: sent commands as "> " lines and replies as "< " lines, which
    // the asserts below search for.
    parameters.WriteDword("Logging", 0xffff);  // the exchange too
    for (int i = 0; i < 4; ++i) {
        pop->Drop("ann", "old" + std::to_string(i), Message("old" + std::to_string(i)));
    }
    // LeaveDays 2: the four messages stay after the first run.
    AddAccount(0, "ann", "secret", 0, 2);
    ASSERT_EQ(Run(), 0);
    const std::string firstLog = DayLog();
    const std::size_t retr1 = firstLog.find("> RETR 1\r\n");
    ASSERT_NE(retr1, std::string::npos) << firstLog;
    // RETR 2 appears before the first +OK that follows RETR 1, so it was sent before that reply
    // was read. CAPA also precedes USER.
    EXPECT_LT(firstLog.find("> RETR 2\r\n"), firstLog.find("< +OK", retr1)) << firstLog;
    EXPECT_LT(firstLog.find("> CAPA"), firstLog.find("> USER ann"));

    // Two of the four have been on the server for three days: expired.
    const std::string storePath = UidlStorePath(install, "ann", "127.0.0.1", pop->Port());
    std::string store = ReadFile(storePath);
    // 3 × 24 × 3600 = 259200 seconds ago, beyond LeaveDays 2. The first two store entries are
    // backdated to that time, and the others keep their own time.
    const std::string threeDaysAgo = std::to_string(std::time(nullptr) - 3 * 24 * 3600);
    std::string aged;
    int line = 0;
    for (std::size_t start = 0, end; (end = store.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++line) {
        const std::string entry = store.substr(start, end - start);
        const std::string id = entry.substr(0, entry.find(' '));
        // The id is kept up to the first blank, and only the time after it is replaced.
        aged += id + " " + (line < 2 ? threeDaysAgo : entry.substr(entry.find(' ') + 1)) + "\r\n";
    }
    WriteFile(storePath, aged);
    for (int i = 0; i < 2; ++i) {
        pop->Drop("ann", "new" + std::to_string(i), Message("new" + std::to_string(i)));
    }
    ASSERT_EQ(Run(), 0);
    Lines delivered = smtp->Delivered("ann@example.com");
    std::sort(delivered.begin(), delivered.end());
    Lines expected;
    // The first run delivered old0 to old3 and the second only new0 and new1. A repeat of any old
    // message would make the lists differ.
    for (const char* subject : {"new0", "new1", "old0", "old1", "old2", "old3"}) {
        expected.push_back(Message(subject));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(delivered, expected);
    // Six dropped minus the two expired ones deleted leaves four on the server.
    EXPECT_EQ(pop->Count("ann"), 4);
    const std::string kept = ReadFile(storePath);
    // One store line per message left: four newlines.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 4);
    const std::string log = DayLog();
    EXPECT_NE(log.find("2 expired messages to delete"), std::string::npos) << log;
    EXPECT_EQ(log.find(" E "), std::string::npos) << log;
}

// TLS on both sides, with certificates of an authority made for the test and
// named in TlsCaFile; the exchange is logged, so the log shows what was sent.
class TlsEndToEndTest : public EndToEndTest {
  protected:
    void SetUp() override {
        authority = std::make_unique<TestAuthority>(home.File("authority"), "Gannet Test CA");
        server = authority->Issue("server", {"DNS:localhost", "IP:127.0.0.1"});
    }

    // Writes to the Parameters key that StartServers created. Create is used on a key that already
    // exists.
    void WriteParameters(std::uint32_t smtpSecurity, const std::string& caFile) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteDword("Logging", 0xffff);
        parameters.WriteDword("SmtpSecurity", smtpSecurity);
        parameters.WriteString("TlsCaFile", caFile);
    }

    // Applies to Collection0 only. The tests call it after AddAccount(0, ...), so it sits beside
    // that account's other values.
    void SetPopSecurity(std::uint32_t security) {
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteDword("PopSecurity", security);
    }

    std::unique_ptr<TestAuthority> authority;
    TlsFiles server;
};

TEST_F(TlsEndToEndTest, ImplicitTlsAndStlsCollectWithCertificatesChecked) {
    // The implicit pass uses SMTP security 3 and POP security 2 on the TLS port. The other pass
    // uses SMTP security 2 (STARTTLS, with AUTH LOGIN) and POP security 1 (STLS) on the plain
    // port. In both the account names localhost, so the certificate is checked against that name.
    for (const bool implicit : {true, false}) {
        // The STARTTLS server also wants AUTH LOGIN, which it takes only secured.
        StartServers({"ann:secret"}, &server, &server, implicit, implicit ? "" : "relay");
        // TlsCaFile names the test authority's certificate, so the issued server certificate can
        // be verified.
        WriteParameters(implicit ? 3 : 2, authority->Certificate());
        if (!implicit) {
            Encrypter scrambler(kCredentialKey);
            RegistryKey parameters;
            ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
            parameters.WriteDword("SmtpAuth", 1);
            parameters.WriteString("SmtpAuthUser", scrambler.Encrypt("relay"));
            parameters.WriteString("SmtpAuthPass", scrambler.Encrypt("relay-pw"));
        }
        const std::string subject = implicit ? "implicit" : "stls";
        pop->Drop("ann", "m1", Message(subject));
        AddAccount(0, "ann", "secret", 0, 0,
                   "localhost:" + std::to_string(implicit ? pop->TlsPort() : pop->Port()));
        SetPopSecurity(implicit ? 2 : 1);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(smtp->Delivered("ann@example.com"), Lines{Message(subject)});
        EXPECT_EQ(pop->Count("ann"), 0);
        const std::string log = DayLog();
        EXPECT_EQ(log.find(" E "), std::string::npos) << log;
        EXPECT_NE(log.find(" Secured connection to pop server localhost, TLSv1."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" Secured connection to smtp server 127.0.0.1, TLSv1."),
                  std::string::npos)
            << log;
        if (!implicit) {
            EXPECT_LT(log.find("> STLS"), log.find("> USER ann")) << log;
            EXPECT_LT(log.find("> STARTTLS"), log.find("Secured connection to smtp")) << log;
            ASSERT_NE(log.find("> AUTH LOGIN"), std::string::npos) << log;
            EXPECT_LT(log.find("Secured connection to smtp"), log.find("> AUTH LOGIN")) << log;
        }
        // Clears the log so the next pass's DayLog sees only its own lines; the install directory
        // outlives StartServers.
        fs::remove_all(install + "/log");
    }
}

// A certificate for another name, one from an authority nobody trusts, and a
// server without STLS while the account requires it: an error line with the
// reason, and neither the user nor the password sent; nothing deleted.
TEST_F(TlsEndToEndTest, NoCredentialLeavesWithoutTheConnectionSecured) {
    const TestAuthority stranger(home.File("stranger"), "Nobody Trusts Me");
    const TlsFiles otherName = authority->Issue("other", {"DNS:mail.example.org"});
    const TlsFiles untrusted = stranger.Issue("untrusted", {"DNS:localhost"});
    const struct {
        const char* name;
        const TlsFiles* files;
        std::uint32_t security;
        std::string error;
    } cases[] = {
        {"another name", &otherName, 2,
         "TLS with pop server localhost failed: certificate refused: hostname mismatch"},
        {"an untrusted authority", &untrusted, 2,
         "TLS with pop server localhost failed: certificate refused: "
         "unable to get local issuer certificate"},
        {"no STLS offered", nullptr, 1,
         "STLS not offered by pop server localhost, account ann not collected"},
    };
    for (const auto& test : cases) {
        StartServers({"ann:secret"}, test.files);
        WriteParameters(0, authority->Certificate());
        pop->Drop("ann", "m1", Message("kept"));
        // Security 2 connects to the implicit TLS port. Security 1 uses the plain port and expects
        // STLS, which a server started without TLS files never offers.
        const int port = test.security == 2 ? pop->TlsPort() : pop->Port();
        AddAccount(0, "ann", "secret", 0, 0, "localhost:" + std::to_string(port));
        SetPopSecurity(test.security);
        // Each run has a single account, and it is the one refused.
        ASSERT_EQ(Run(), 2);  // its only account failed
        const std::string log = DayLog();
        EXPECT_TRUE(LoggedAs('E', test.error)) << test.name << "\n" << log;
        // Neither command appears in the logged exchange, so no credential was sent.
        EXPECT_EQ(log.find("> USER"), std::string::npos) << test.name;
        EXPECT_EQ(log.find("> PASS"), std::string::npos) << test.name;
        // The message is still on the server and nothing was relayed.
        EXPECT_EQ(pop->Count("ann"), 1) << test.name;
        EXPECT_TRUE(smtp->Delivered("ann@example.com").empty()) << test.name;
        fs::remove_all(install + "/log");
    }
}

// SmtpSecurity 1 goes on in plain text when the server has no STARTTLS; 2
// ends the session before any message is fetched.
TEST_F(TlsEndToEndTest, StartTlsWhenOfferedOrRequired) {
    StartServers({"ann:secret"});
    pop->Drop("ann", "m1", Message("plain"));
    AddAccount(0, "ann", "secret");
    // This SMTP server was started without TLS files. With SmtpSecurity 2 the session ends before
    // any RETR, and the message stays.
    WriteParameters(2, "");
    ASSERT_EQ(Run(), 2);
    std::string log = DayLog();
    EXPECT_TRUE(LoggedAs('E', "STARTTLS not offered by smtp server 127.0.0.1, nothing collected"))
        << log;
    EXPECT_EQ(log.find("> RETR"), std::string::npos) << log;
    EXPECT_EQ(pop->Count("ann"), 1);

    fs::remove_all(install + "/log");
    // Same message and servers, now with SmtpSecurity 1: plain text is accepted and the message is
    // delivered.
    WriteParameters(1, "");
    ASSERT_EQ(Run(), 0);
    log = DayLog();
    EXPECT_EQ(smtp->Delivered("ann@example.com"), Lines{Message("plain")});
    EXPECT_EQ(log.find(" E "), std::string::npos) << log;
    // No "Secured connection" entry: the whole run stayed unencrypted.
    EXPECT_EQ(log.find("Secured connection"), std::string::npos) << log;
}

// TlsVerify 0: the connection is secured without checking the certificate,
// and every session says so.
TEST_F(TlsEndToEndTest, WithoutCheckingEachSessionWarns) {
    const TestAuthority stranger(home.File("stranger"), "Nobody Trusts Me");
    // This certificate is from an untrusted authority and names mail.example.org, not localhost.
    // Both checks would fail if they ran.
    const TlsFiles untrusted = stranger.Issue("untrusted", {"DNS:mail.example.org"});
    StartServers({"ann:secret"}, &untrusted);
    WriteParameters(0, "");
    RegistryKey parameters;
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    // Added to the key WriteParameters just filled.
    parameters.WriteDword("TlsVerify", 0);
    pop->Drop("ann", "m1", Message("unchecked"));
    AddAccount(0, "ann", "secret", 0, 0, "localhost:" + std::to_string(pop->TlsPort()));
    SetPopSecurity(2);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(smtp->Delivered("ann@example.com"), Lines{Message("unchecked")});
    // The warning is logged as a 'W' entry, not an error, and the run still ends with 0.
    EXPECT_TRUE(LoggedAs('W', "Certificate of localhost not checked (TlsVerify is 0)")) << DayLog();
}
