// gannet as an administrator runs it from a shell, a timer or cron: its exit
// status, its options, the summary and its lines in the journal, against a
// real POP3 server (Dovecot) and a real SMTP server (aiosmtpd).
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/named_object.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A message of its own each time: the run would skip a Message-Id it has seen.
std::string Message() {
    // The counter is a function-local static shared by every test in the binary, so each call
    // yields a new Message-Id: the first call gives hello1@, the next hello2@. A message dropped
    // for a user in a later run is then not skipped as one already seen.
    static int made = 0;
    return "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com\r\nSubject: hello\r\n"
           "Message-Id: <hello" +
           std::to_string(++made) + "@partner.example.org>\r\n\r\nHello.\r\n";
}

// Each test gets its own TempHome and its own copy of the gannet binary in the install directory.
// The tests look for the day log under install/log, beside that copy.
class ShellRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The install directory has to exist before copy_file. copy_file throws if its target
        // directory is missing, which fails SetUp.
        fs::create_directory(install);
        fs::copy_file(GANNET_BINARY, install + "/gannet");
    }

    // Call this before AddAccount or PopServer, since both dereference pop. The six users cover
    // every account name the tests add. smtp is made before WriteParameters because that needs its
    // port.
    void StartServers() {
        pop = std::make_unique<Pop3ServerProcess>(
            home.File("pop3"), Lines{"ann:secret", "bob:secret", "cy:secret", "dee:secret",
                                     "eve:secret", "fay:secret"});
        smtp = std::make_unique<SmtpServerProcess>(home.File("smtp"));
        WriteParameters(smtp->Port());
    }

    // A second call writes over the values of the first. AnUnreachableSmtpServerFailsEveryAccount
    // relies on this to replace the port.
    void WriteParameters(int smtpPort, std::uint32_t logging = 0x07) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtpPort));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        parameters.WriteDword("Logging", logging);
        parameters.WriteString("DefaultMailbox", "postmaster@example.com");
    }

    // An account with one message waiting for it.
    void AddAccount(int n, const std::string& user, const std::string& password) {
        // The user name and password go into the hive only in the form Encrypter gives them with
        // kCredentialKey. The journal test then checks that the plain passwords appear in none of
        // the run's output.
        Encrypter scrambler(kCredentialKey);
        RegistryKey account;
        // The key name is Collection followed by n, so n is the number that --account takes and
        // that the check quotes, as in Collection0. Using the same n again later in a test writes
        // over that account.
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteString("Server", PopServer());
        account.WriteString("Account", scrambler.Encrypt(user));
        account.WriteString("Password", scrambler.Encrypt(password));
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
        // One message waits per account, so a collected account ends with Count 0 and a failed one
        // keeps 1.
        pop->Drop(user, "hello", Message());
    }

    // The server is stored with its port. Summary lines name an account as user@ followed by this
    // text, and that is how Summary recognises them.
    std::string PopServer() const { return "127.0.0.1:" + std::to_string(pop->Port()); }

    // Argument zero is the installed copy's path. asJournal is handed to RunCapturing, and the
    // journal test sets it to get the priority-prefixed lines on standard error.
    CapturedRun Gannet(const Lines& options = {}, bool asJournal = false) {
        Lines arguments{install + "/gannet"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunCapturing(arguments, {}, asJournal);
    }

    // The day log's lines, parsed.
    std::vector<DayLogLine> DayLog() const {
        std::vector<DayLogLine> lines;
        // With no log directory yet, an empty list comes back instead of the exception
        // directory_iterator would throw. The tests that expect nothing logged rely on this.
        if (!fs::exists(install + "/log")) {
            return lines;
        }
        // Each file is split on CR LF. A line that does not parse fails the test, but it is
        // skipped so the other lines are still checked.
        for (const auto& file : fs::directory_iterator(install + "/log")) {
            for (const std::string& line : SplitCrLfLines(ReadFile(file.path().string()))) {
                std::optional<DayLogLine> parsed = ParseDayLogLine(line);
                EXPECT_TRUE(parsed) << line;
                if (parsed) {
                    lines.push_back(*parsed);
                }
            }
        }
        return lines;
    }

    // The texts of the summary lines: those naming an account at the POP3 server.
    Lines Summary() const {
        Lines summary;
        for (const DayLogLine& line : DayLog()) {
            if (line.letter == 'I' &&
                line.text.find("@" + PopServer() + ": ") != std::string::npos) {
                summary.push_back(line.text);
            }
        }
        return summary;
    }

    TempHome home;
    std::string install = home.File("install");
    std::unique_ptr<Pop3ServerProcess> pop;
    std::unique_ptr<SmtpServerProcess> smtp;
};

// The expected summary of a clean account. Collected("ann@S", 1) gives "ann@S: collected, 1
// relayed, 0 refused, 0 left on the server, 0 errors".
std::string Collected(const std::string& account, int relayed) {
    return account + ": collected, " + std::to_string(relayed) +
           " relayed, 0 refused, 0 left on the server, 0 errors";
}

// Dovecot refuses a wrong password: that account failed, and the run says
// whether some or all of its accounts did.
TEST_F(ShellRunTest, TheStatusSaysWhetherSomeOrEveryAccountFailed) {
    // The expected statuses follow the help text: 0 when every account succeeds, 1 when some fail,
    // 2 when none can be collected.
    struct Case {
        std::vector<std::pair<std::string, std::string>> accounts;  // user, password
        int status;
    };
    const std::vector<Case> cases = {
        {{{"ann", "secret"}, {"bob", "secret"}}, 0},
        {{{"cy", "secret"}, {"dee", "wrong"}}, 1},
        {{{"eve", "wrong"}, {"fay", "wrong"}}, 2},
    };
    StartServers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The log is cleared before each case so that Summary holds only this case's lines. The
        // servers keep running between cases, and each case uses fresh users.
        fs::remove_all(install + "/log");
        for (std::size_t i = 0; i < c.accounts.size(); ++i) {
            // Indexes 0 and 1 are reused, so each case replaces the previous case's accounts in
            // the same keys. That is why exactly two summary lines are expected.
            AddAccount(static_cast<int>(i), c.accounts[i].first, c.accounts[i].second);
        }
        CapturedRun run = Gannet();
        EXPECT_EQ(run.status, c.status) << run.err;
        Lines summary = Summary();
        // summary[i] is compared with accounts[i], so the summary lines must come out in
        // account-number order.
        ASSERT_EQ(summary.size(), 2u) << ::testing::PrintToString(summary);
        for (std::size_t i = 0; i < c.accounts.size(); ++i) {
            const std::string name = c.accounts[i].first + "@" + PopServer();
            if (c.accounts[i].second == "secret") {
                EXPECT_EQ(summary[i], Collected(name, 1));
                EXPECT_EQ(pop->Count(c.accounts[i].first), 0);
            } else {
                // Only the first name.size() + 10 characters are compared. Ten is the length of ":
                // failed, ", and the rest of the line varies with the server's reply.
                EXPECT_EQ(summary[i].substr(0, name.size() + 10), name + ": failed, ")
                    << summary[i];
                EXPECT_EQ(pop->Count(c.accounts[i].first), 1);
            }
        }
    }
}

TEST_F(ShellRunTest, AnUnreachableSmtpServerFailsEveryAccount) {
    StartServers();
    AddAccount(0, "ann", "secret");
    // The port has to be read before the reset, because reset destroys the server object.
    const int closedPort = smtp->Port();
    smtp.reset();  // nothing listens there any more
    // The settings now name a port where nothing listens. Nothing can be relayed, ann's message
    // stays on the server, and the line reports one error.
    WriteParameters(closedPort);
    CapturedRun run = Gannet();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(pop->Count("ann"), 1);
    Lines summary = Summary();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0], "ann@" + PopServer() +
                              ": failed, 0 relayed, 0 refused, 0 left on the server, 1 error");
}

// A timer firing while the last run still collects: a status of its own,
// which the unit lists as a success, and not a line in the day log.
TEST_F(ShellRunTest, ARunWhileAnotherHoldsTheFlagEndsWith75AndLogsNothing) {
    // No servers are started, and port 25 only gives the Parameters key some content. The run is
    // expected to stop at the flag: status 75 and an empty day log.
    WriteParameters(25);
    std::unique_ptr<platform::NamedObject> flag;
    // The test itself holds the named object, standing in for a run still in progress. flag lives
    // to the end of the test, so both Gannet calls below find it taken.
    ASSERT_EQ(platform::NamedObject::Create("Gannet is running flag", &flag),
              platform::NamedObject::Outcome::kCreated);
    CapturedRun run = Gannet();
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_TRUE(DayLog().empty());
    // The same refusal, silent above, is explained on standard error when --verbose is given.
    EXPECT_EQ(Gannet({"--verbose"}).err, "gannet: another run is collecting; nothing done\n");
}

TEST_F(ShellRunTest, MissingOrUnreadableSettingsEndWith78) {
    // No WriteParameters call here, so no settings exist at all. Next, machine.reg under the home
    // is filled with text that is no hive.
    EXPECT_EQ(Gannet().status, 78) << "nothing configured";
    WriteFile(home.File("machine.reg"), "this is no hive\n");
    EXPECT_EQ(Gannet().status, 78) << "a hive that cannot be read";
}

TEST_F(ShellRunTest, ACommandLineErrorEndsWith64AndDoesNothing) {
    StartServers();
    AddAccount(0, "ann", "secret");
    // Each case gives its options and the expected start of standard error; only that prefix is
    // compared. The last case names one good account and one unknown one, and the whole command
    // line is still refused.
    const std::vector<std::pair<Lines, std::string>> cases = {
        {{"--bogus"}, "gannet: unknown option --bogus\n"},
        {{"stray"}, "gannet: unexpected argument stray (accounts are named with --account)\n"},
        {{"--account"}, "gannet: --account needs an account: its number or account@server\n"},
        {{"--account="}, "gannet: --account needs an account: its number or account@server\n"},
        {{"--account", "7"}, "gannet: no account is named 7\n"},
        {{"--account", "0", "--account", "nobody@nowhere"},
         "gannet: no account is named nobody@nowhere\n"},
    };
    for (const auto& [options, message] : cases) {
        CapturedRun run = Gannet(options);
        EXPECT_EQ(run.status, 64) << options[0];
        EXPECT_EQ(run.err.substr(0, message.size()), message);
        EXPECT_EQ(run.out, "");
    }
    // ann's message is still waiting and nothing was logged, so no case collected anything.
    EXPECT_EQ(pop->Count("ann"), 1);
    EXPECT_TRUE(DayLog().empty());
}

TEST_F(ShellRunTest, AccountCollectsExactlyTheNamedAccounts) {
    StartServers();
    AddAccount(0, "ann", "secret");
    AddAccount(1, "bob", "secret");
    AddAccount(2, "cy", "secret");
    // By number, and by the name the summary gives it (the server's case is
    // of no account).
    CapturedRun run = Gannet({"--account", "0", "--account=CY@" + PopServer()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pop->Count("ann"), 0);
    EXPECT_EQ(pop->Count("bob"), 1);
    // cy was named in upper case in the = form and was still collected. bob was not named and
    // keeps his message.
    EXPECT_EQ(pop->Count("cy"), 0);
    EXPECT_EQ(Summary(),
              (Lines{Collected("ann@" + PopServer(), 1), Collected("cy@" + PopServer(), 1)}));
}

TEST_F(ShellRunTest, HelpShowsTheExitStatusesAndVersionTheVersion) {
    CapturedRun help = Gannet({"--help"});
    EXPECT_EQ(help.status, 0);
    // Each row is searched for as a substring of the help text. The leading spaces right-align the
    // status within four columns.
    for (const char* row : {"   0  every enabled account", "   1  some accounts failed",
                            "   2  no account could be collected", "  64  a command-line error",
                            "  75  another run holds", "  78  the settings are missing"}) {
        EXPECT_NE(help.out.find(row), std::string::npos) << row;
    }
    CapturedRun version = Gannet({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("gannet ") + GANNET_VERSION_TEXT + "\n");
    EXPECT_TRUE(DayLog().empty());
}

// --verbose: the day log's lines as they are written, on standard error;
// the summary on standard output.
TEST_F(ShellRunTest, VerboseCopiesTheDayLogToStandardErrorAndTheSummaryToStandardOutput) {
    StartServers();
    AddAccount(0, "ann", "secret");
    // This first run collects the message that AddAccount dropped. The log is then cleared and one
    // new message is dropped, so the verbose run has exactly one message to collect and its log
    // holds only its own lines.
    CapturedRun quiet = Gannet();
    EXPECT_EQ(quiet.out + quiet.err, "") << "not a terminal, not verbose: nothing to say";
    fs::remove_all(install + "/log");
    pop->Drop("ann", "again", Message());
    CapturedRun run = Gannet({"--verbose"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Collected("ann@" + PopServer(), 1) + "\n");
    std::string dayLog;
    for (const auto& file : fs::directory_iterator(install + "/log")) {
        dayLog += ReadFile(file.path().string());
    }
    std::string copied = dayLog;
    // The day log ends its lines with CR LF, while standard error gets LF only. Erasing the CR
    // before each LF turns "a\r\nb\r\n" into "a\nb\n".
    for (std::size_t at; (at = copied.find("\r\n")) != std::string::npos;) {
        copied.erase(at, 1);
    }
    EXPECT_EQ(run.err, copied);
}

// Under systemd every line goes to the journal behind its syslog priority,
// so that journalctl -p warning shows the warnings and errors only; the
// passwords stay out of it as they stay out of the day log.
TEST_F(ShellRunTest, UnderTheJournalEachLineCarriesItsPriorityAndNoSecret) {
    StartServers();
    // These settings make the run log the exchanges as well. The loop at the end needs lines of
    // all four priorities.
    WriteParameters(smtp->Port(), 0x1c7);  // the POP3 and SMTP exchange too
    AddAccount(0, "ann", "secret");
    AddAccount(1, "bob", "wrong-horse");
    {
        RegistryKey account;  // a warning: a tickle without a port
        ASSERT_EQ(account.Open(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteDword("ConnectEnabled", 1);
        account.WriteString("ConnectServer", "127.0.0.1");
    }
    // bob's wrong password fails one account of two, so the status is 1. That failure also
    // supplies error lines.
    CapturedRun run = Gannet({}, true);
    EXPECT_EQ(run.status, 1);
    const std::map<char, std::string> priorities = {
        {'E', "<3>"}, {'!', "<3>"}, {'W', "<4>"}, {'I', "<6>"}, {'*', "<7>"}};
    const std::vector<DayLogLine> dayLog = DayLog();
    Lines journal;
    // Standard error is split on LF. A last piece with no LF after it is not collected.
    for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
        journal.push_back(run.err.substr(start, end - start));
    }
    // The journal must match the day log line for line and in the same order.
    ASSERT_EQ(journal.size(), dayLog.size()) << run.err;
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < dayLog.size(); ++i) {
        // Each line may differ from its day-log line only by the prefix. at() throws on a letter
        // missing from the map, which fails the test.
        EXPECT_EQ(journal[i], priorities.at(dayLog[i].letter) + dayLog[i].text);
        ++seen[priorities.at(dayLog[i].letter)];
    }
    for (const char* priority : {"<3>", "<4>", "<6>", "<7>"}) {
        EXPECT_GT(seen[priority], 0) << priority;
    }
    // Neither password may show up anywhere on standard error, the protocol exchange included.
    EXPECT_EQ(run.err.find("secret"), std::string::npos);
    EXPECT_EQ(run.err.find("wrong-horse"), std::string::npos);
}

// Every file under the directory but the day logs, with its content.
std::map<std::string, std::string> FilesAndContents(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string path = entry.path().string();
        // Paths are the keys. Anything under a /log/ directory is left out because every run
        // writes there, and every other file must stay byte for byte the same.
        if (entry.is_regular_file() && path.find("/log/") == std::string::npos) {
            files[path] = ReadFile(path);
        }
    }
    return files;
}

// --check logs in on both sides and says so per account: good settings, a
// wrong password, a wrong port (the SMTP server's), STLS required of a
// server that offers none. Nothing is retrieved, deleted or stored.
TEST_F(ShellRunTest, CheckSaysPerAccountWhetherItCanLogInAndTouchesNothing) {
    StartServers();
    AddAccount(0, "ann", "secret");
    AddAccount(1, "bob", "wrong");
    AddAccount(2, "cy", "secret");
    AddAccount(3, "dee", "secret");
    {
        RegistryKey account;
        ASSERT_EQ(account.Open(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection2"),
                  0);
        // Account 2 points at the SMTP server. Its 220 greeting arrives where a POP3 +OK is
        // expected, and the check reports it as "Pop response 220".
        account.WriteString("Server", "127.0.0.1:" + std::to_string(smtp->Port()));
        ASSERT_EQ(account.Open(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection3"),
                  0);
        // The expected line shows this value making STLS required, and this server does not offer
        // STLS.
        account.WriteDword("PopSecurity", 1);
    }
    // A real collection of account 0 comes first. It leaves the install directory as a collection
    // does and delivers ann's first message once.
    ASSERT_EQ(Gannet({"--account", "0"}).status, 0);  // stores as a collection leaves them
    // The check must report this new waiting message's size in octets.
    const std::string waiting = Message();
    pop->Drop("ann", "more", waiting);
    // The snapshots are taken after the collection, so any change they show can only come from
    // --check.
    const std::map<std::string, std::string> before = FilesAndContents(install);
    const std::string hive = ReadFile(home.File("machine.reg"));
    // The log is cleared so that Summary sees only the check's lines.
    fs::remove_all(install + "/log");

    CapturedRun run = Gannet({"--check"});
    // Three of the four accounts fail, so the status is 1.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string at = "@" + PopServer();
    const Lines expected = {
        "ann" + at + ": OK, 1 message, " + std::to_string(waiting.size()) + " octets",
        "bob" + at + ": failed: Pop response -ERR [AUTH] Authentication failed.",
        "cy@127.0.0.1:" + std::to_string(smtp->Port()) + ": failed: Pop response 220 ",
        "dee" + at +
            ": failed: STLS not offered by pop server 127.0.0.1, account dee not collected",
    };
    Lines printed;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        printed.push_back(run.out.substr(start, end - start));
    }
    ASSERT_EQ(printed.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Only the prefix is compared, because the failure lines go on with the server's own text.
        EXPECT_EQ(printed[i].substr(0, expected[i].size()), expected[i]);
    }
    Lines logged = Summary();
    // Three, not four, because cy's line names the SMTP port and lacks "@" followed by the POP3
    // address.
    EXPECT_EQ(logged.size(), 3u) << "the day log has the lines of the accounts at this server";
    EXPECT_EQ(FilesAndContents(install), before);
    EXPECT_EQ(ReadFile(home.File("machine.reg")), hive);
    EXPECT_EQ(pop->Count("ann"), 1);
    // The SMTP server still has only the one message from the collection, so the check relayed
    // nothing.
    EXPECT_EQ(smtp->Delivered("ann@example.com").size(), 1u) << "the collection's only";
    // No day-log line may mention the commands that retrieve or delete mail.
    for (const DayLogLine& line : DayLog()) {
        EXPECT_EQ(line.text.find("RETR"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("DELE"), std::string::npos) << line.text;
    }
}

TEST_F(ShellRunTest, CheckWithGoodSettingsSaysOkAndEndsWith0) {
    StartServers();
    AddAccount(0, "ann", "secret");
    CapturedRun run = Gannet({"--check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 4 is the length of "ann@" and 6 the length of ": OK, ".
    EXPECT_EQ(run.out.substr(0, 4 + PopServer().size() + 6), "ann@" + PopServer() + ": OK, ");
    EXPECT_EQ(pop->Count("ann"), 1);
}

// Each stored value that will not do, with its key and name, what is stored
// and why; a Parameters value that will not do makes the settings unusable.
TEST_F(ShellRunTest, CheckNamesEveryUnusableSettingAndEndsWith78) {
    StartServers();
    AddAccount(0, "ann", "secret");
    {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        // Three unusable values: a DWORD out of range, a string where a number belongs, and an
        // account's LoginMethod out of range. The expected text reports the account's value as
        // that account's failure.
        parameters.WriteDword("SmtpSecurity", 9);
        parameters.WriteString("PopRxTimeout", "soon");
        RegistryKey account;
        ASSERT_EQ(account.Open(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        account.WriteDword("LoginMethod", 5);
    }
    CapturedRun run = Gannet({"--check"});
    // Parameters values that will not do make the settings unusable, so the status is 78 rather
    // than 1.
    EXPECT_EQ(run.status, 78) << run.out << run.err;
    for (const std::string& line :
         {std::string("Parameters\\PopRxTimeout = \"soon\": a number (REG_DWORD) belongs here\n"),
          std::string("Parameters\\SmtpSecurity = 9: not one of 0 (none), 1 (STARTTLS when "
                      "offered), 2 (STARTTLS required), 3 (TLS from the start)\n"),
          "ann@" + PopServer() +
              ": failed: Collection0\\LoginMethod = 5: not one of 0 (USER and PASS), 1 (APOP), "
              "2 (MSN)"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
    }
    // Even with the settings unusable, ann's message stays on the server.
    EXPECT_EQ(pop->Count("ann"), 1);
}

// An OAuth 2.0 log-in without a usable token command is found before any
// server is asked; the command itself runs only in the check's log-in.
TEST_F(ShellRunTest, CheckWantsAUsableTokenCommandForEachOAuthLogIn) {
    StartServers();
    AddAccount(0, "ann", "secret");
    AddAccount(1, "bob", "secret");
    {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        // The expected messages name SmtpLoginMethod 1 and LoginMethod 16 as OAuth 2.0 log-ins. No
        // token command is set for SMTP or for Collection0.
        parameters.WriteDword("SmtpLoginMethod", 1);
        for (const char* key : {"\\Collection0", "\\Collection1"}) {
            RegistryKey account;
            ASSERT_EQ(account.Open(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + key),
                      0);
            account.WriteDword("LoginMethod", 16);
        }
        RegistryKey account;
        ASSERT_EQ(account.Open(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection1"),
                  0);
        // The only token command given has an unclosed single quote, so it is found unusable
        // before it is ever run.
        account.WriteString("TokenCommand", "gannet-oauth2 'bob");
    }
    CapturedRun run = Gannet({"--check"});
    EXPECT_EQ(run.status, 78) << run.out << run.err;
    for (const std::string& line :
         {std::string("Parameters\\SmtpTokenCommand = (not set): an OAuth 2.0 log-in "
                      "(SmtpLoginMethod 1) needs the command that prints its access token\n"),
          "ann@" + PopServer() +
              ": failed: Collection0\\TokenCommand = (not set): an OAuth 2.0 log-in "
              "(LoginMethod 16) needs the command that prints its access token",
          "bob@" + PopServer() +
              ": failed: Collection1\\TokenCommand = \"gannet-oauth2 'bob\": unclosed single "
              "quote in the command line"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
    }
    // 16 itself is an accepted method, so no line calls the value LoginMethod = 16 unusable. Only
    // the missing or broken commands are reported.
    EXPECT_EQ(run.out.find("LoginMethod = 16"), std::string::npos) << run.out;
    EXPECT_EQ(pop->Count("ann"), 1);
}

}  // namespace
