// gannet-config as an administrator runs it: the real program on a private
// machine, its messages and exit statuses, what it leaves in the hive, and a
// set-up from nothing that the real collector then collects with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "setup/model/collection_store.h"
#include "setup/model/parameter_settings.h"
#include "setup/model/settings_change.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs gannet-config with the input given on standard input and without a
// controlling terminal; prefix goes before the program (setpriv, say).
ToolRun RunTool(const TempHome& home, const std::vector<std::string>& arguments,
                const std::string& input = "", const std::vector<std::string>& prefix = {}) {
    const std::string in = home.File("tool-in");
    const std::string out = home.File("tool-out");
    const std::string err = home.File("tool-err");
    WriteFile(in, input);
    std::vector<std::string> command = prefix;
    command.push_back(GANNET_CONFIG_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun run;
    run.status = WaitForProcess(child);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

std::string HiveBytes(const TempHome& home) {
    return fs::exists(home.File("machine.reg")) ? ReadFile(home.File("machine.reg")) : "<none>";
}

// Settings as the applet's OK stores them: the general values, the SMTP
// log-in, and two accounts, one of them with values the applet carries along.
void StoreAsTheApplet() {
    SettingsChange change;
    GeneralSettings general;
    general.smtpServer = "mail.example.com:2525";
    general.poolThreads = 4;
    SmtpAuthSettings auth;
    auth.smtpAuth = 1;
    auth.user = "relay";
    auth.password = "relay-pw";
    TimeoutSettings timeouts;
    timeouts.popRx = 45;
    for (const auto& values : {Values(general), Values(auth), Values(timeouts)}) {
        for (const platform::RegValue& value : values) {
            change.SetParameter(value, std::nullopt);
        }
    }
    change.SetParameter(LoggingValues(0x547)[0], std::nullopt);
    CCollectionEntry ann;
    ann.account = "ann";
    ann.password = "ann-pw";
    ann.server = "pop.example.com";
    ann.routing = {"!Envelope-To:", "To/Cc:"};
    ann.otherValues = {DwordValue("ConnectEnabled", 1)};
    CCollectionEntry bob = ann;
    bob.account = "bob";
    bob.enabled = 0;
    bob.otherValues.clear();
    change.SetAccounts({ann, bob}, {});
    ASSERT_EQ(change.Store(true).code, 0);
}

class ConfigToolTest : public ::testing::Test {
  protected:
    TempHome home;
};

// Each bad value gets the message the applet's page shows for it, status 1,
// and nothing stored; a bad name or command status 2.
TEST_F(ConfigToolTest, EachBadValueIsRefusedWithTheAppletsMessageAndNothingIsStored) {
    StoreAsTheApplet();
    const std::string before = HiveBytes(home);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"set", "SmtpPort=0"}, 1, "Smtp Port: 0 cannot be used. Enter a number from 1 to 65535."},
        {{"set", "SmtpPort=65536"},
         1,
         "Smtp Port: 65536 cannot be used. Enter a number from 1 to 65535."},
        {{"set", "PoolThreads=0"}, 1, "Threads: 0 cannot be used. Enter a number from 1 to 100."},
        {{"set", "SmtpServer= "}, 1, "Smtp Server: this cannot be empty."},
        {{"set", "SmtpServer=mail:0"},
         1,
         "Smtp Server: the port after the colon in \"mail:0\" cannot be used. Give a number "
         "from 1 to 65535, or no colon for the standard port."},
        {{"set", "DefaultMailbox="}, 1, "Default address: this cannot be empty."},
        {{"set", "PopTxTimeout=0"},
         1,
         "Pop Transmission timeout: 0 cannot be used. Enter a number from 1 to 3600."},
        {{"set", "PopRxTimeout=3601"},
         1,
         "Pop Receive timeout: 3601 cannot be used. Enter a number from 1 to 3600."},
        {{"set", "SmtpTxTimeout=0"},
         1,
         "Smtp Transmission timeout: 0 cannot be used. Enter a number from 1 to 3600."},
        {{"set", "SmtpRxTimeout=99999"},
         1,
         "Smtp Receive timeout: 99999 cannot be used. Enter a number from 1 to 3600."},
        {{"set", "TlsCaFile=/nonexistent.pem"},
         1,
         "Also trust: the file \"/nonexistent.pem\" does not exist."},
        {{"set", "SmtpSecurity=sometimes"}, 1, "\"sometimes\" is neither a number nor"},
        {{"set", "PoolThreads=4", "SmtpPort=0"}, 1, "Smtp Port: 0 cannot be used."},
        {{"account", "edit", "0", "--server", "pop:99999"},
         1,
         "Pop server: the port after the colon in \"pop:99999\" cannot be used."},
        {{"account", "edit", "ann@pop.example.com", "--leave-days", "-2"},
         1,
         "Leave email on server for: -2 cannot be used. Enter a number from -1 to 30."},
        {{"account", "edit", "0", "--routing", "  "}, 1, "names no header field"},
        {{"account", "add", "--name", "cy", "--server", "pop"}, 1, "needs a name"},
        {{"set", "SmtpAuthPass=secret"}, 2, "never given on the command line"},
        {{"set", "SmtpAuthPass"}, 1, "no terminal to ask on"},
        {{"set", "Colour=red"}, 2, "\"Colour\" is not a value that can be set here"},
        {{"unset", "Version"}, 2, "\"Version\" is not a value that can be set here"},
        {{"account", "edit", "7", "--name", "x"}, 2, "there is no account \"7\""},
        {{"account", "edit", "0", "--colour", "red"}, 2, "\"--colour\" is not an option"},
        {{"account", "move", "0", "2"}, 2, "from 0 to 1"},
        {{"frobnicate"}, 2, "\"frobnicate\" is not a command"},
    };
    for (const auto& test : cases) {
        const ToolRun run = RunTool(home, test.arguments);
        const std::string what = test.arguments[0] + " " + test.arguments.back();
        EXPECT_EQ(run.status, test.status) << what << ": " << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(HiveBytes(home), before) << what;
    }
}

// show lists every value and both accounts; passwords and the SMTP log-in
// never appear in clear.
TEST_F(ConfigToolTest, ShowListsEverySettingAndNoCredentialInClear) {
    StoreAsTheApplet();
    const ToolRun run = RunTool(home, {"show"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"SmtpServer = \"mail.example.com:2525\"", "PoolThreads = 4", "SmtpAuth = 1 (on)",
          "SmtpAuthUser = set", "SmtpAuthPass = set", "PopRxTimeout = 45",
          "Logging = 0x547 (error,warning,information,pop,smtp,debug)",
          "SmtpSecurity = (absent: 0)", "Account 0: ann@pop.example.com (enabled)",
          "Account 1: bob@pop.example.com (disabled)", "Routing = \"!Envelope-To:\", \"To/Cc:\"",
          "ConnectEnabled = 1 (on)", "Password = set"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    for (const char* secret : {"relay-pw", "ann-pw", "relay\""}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
    }
}

// A hive the applet wrote is left byte for byte as it was by whatever
// changes nothing, and comes back byte for byte after a change and its undoing.
TEST_F(ConfigToolTest, AHiveTheAppletWroteStaysByteForByteWhereNothingChanged) {
    StoreAsTheApplet();
    const std::string before = HiveBytes(home);
    for (const std::vector<std::string>& same : std::vector<std::vector<std::string>>{
             {"set", "PoolThreads=4", "SmtpServer=mail.example.com:2525", "Logging=0x547"},
             {"account", "edit", "0", "--server", "pop.example.com", "--routing", "!Envelope-To",
              "--routing", "To/Cc:"},
             {"account", "enable", "0"},
             {"account", "disable", "bob@pop.example.com"},
             {"account", "move", "1", "1"},
             {"unset", "SmtpSecurity"}}) {
        const ToolRun run = RunTool(home, same);
        EXPECT_EQ(run.status, 0) << same.back() << ": " << run.err;
        EXPECT_EQ(HiveBytes(home), before) << same.back();
    }
    for (const std::vector<std::string>& step :
         std::vector<std::vector<std::string>>{{"set", "PoolThreads=9", "SmtpPort=2526"},
                                               {"account", "move", "0", "1"},
                                               {"account", "move", "1", "0"},
                                               {"set", "PoolThreads=4", "SmtpPort=25"}}) {
        EXPECT_EQ(RunTool(home, step).status, 0) << step.back();
    }
    // SmtpPort was stored by the applet as 25 and is again.
    EXPECT_EQ(HiveBytes(home), before);
}

// An account of an older configuration still routes by its single Field:
// showing or listing the accounts leaves it so, byte for byte; the first
// change of the accounts stores the routing that replaces it and removes the
// Field in the same change.
TEST_F(ConfigToolTest, ReadingAnOldAccountLeavesItsFieldUntilTheAccountsAreStored) {
    StoreAsTheApplet();
    {
        RegistryKey key;
        ASSERT_EQ(
            key.Open(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + "\\Collection1"),
            0);
        ASSERT_EQ(key.WriteString("Field", "X-Rcpt-To"), 0);
    }
    const std::string before = HiveBytes(home);
    for (const std::vector<std::string>& reading :
         std::vector<std::vector<std::string>>{{"show"}, {"account", "list"}}) {
        const ToolRun run = RunTool(home, reading);
        EXPECT_EQ(run.status, 0) << reading.back() << ": " << run.err;
        EXPECT_EQ(HiveBytes(home), before) << reading.back();
    }
    ASSERT_EQ(RunTool(home, {"account", "enable", "1"}).status, 0);
    RegistryKey key;
    ASSERT_EQ(key.Open(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + "\\Collection1"),
              0);
    std::string field;
    EXPECT_NE(key.ReadString("Field", field), 0);
    std::vector<std::string> routing;
    ASSERT_EQ(key.ReadStringList("Routing", routing), 0);
    EXPECT_EQ(routing, (std::vector<std::string>{
                           "!Envelope-To:", "To/Cc:", "Apparently-To:", "X-Apparently-To:",
                           "Originally-To:", "X-Originally-To:", "Envelope-To:", "X-Envelope-To:",
                           "X-Rcpt-To:", "!Received: * for *", "!To/Cc:"}));
}

// A password typed on the command line by mistake is refused and never
// repeated back, where a terminal's history or a journal would keep it.
TEST_F(ConfigToolTest, APasswordGivenOnTheCommandLineIsRefusedAndNotRepeated) {
    StoreAsTheApplet();
    const std::string before = HiveBytes(home);
    for (const std::vector<std::string>& mistaken :
         std::vector<std::vector<std::string>>{{"account", "add", "--name", "x", "--server",
                                                "pop.example.com", "--password", "hunter2"},
                                               {"account", "edit", "0", "--password=hunter2"}}) {
        const ToolRun run = RunTool(home, mistaken);
        EXPECT_NE(run.status, 0) << mistaken.front();
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
        EXPECT_EQ(HiveBytes(home), before);
    }
}

// One run, one change: a value that cannot be used stores none of the others.
TEST_F(ConfigToolTest, ARunStoresAllOfItsValuesOrNone) {
    StoreAsTheApplet();
    EXPECT_EQ(RunTool(home, {"set", "PoolThreads=9", "SmtpPort=0"}).status, 1);
    EXPECT_EQ(RunTool(home, {"set", "PoolThreads=9", "SmtpPort=2526"}).status, 0);
    const std::string shown = RunTool(home, {"show"}).out;
    EXPECT_NE(shown.find("PoolThreads = 9"), std::string::npos);
    EXPECT_NE(shown.find("SmtpPort = 2526"), std::string::npos);
}

// A settings file that cannot be understood is named, and neither read nor
// written, with status 3.
TEST_F(ConfigToolTest, ACorruptHiveIsNamedAndLeftUntouched) {
    const std::string corrupt =
        "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\n"
        "\"SmtpServer\"=\"mail.example.com\"\n";
    WriteFile(home.File("machine.reg"), corrupt);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"show"}, {"set", "PoolThreads=3"}, {"account", "list"}, {"unset", "SmtpPort"}}) {
        const ToolRun run = RunTool(home, command);
        EXPECT_EQ(run.status, 3) << command[0] << ": " << run.err;
        EXPECT_NE(run.err.find("machine.reg"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Nothing was read or stored"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(home.File("machine.reg")), corrupt);
    }
}

// Settings this user may read but not write: shown, never changed, status 4.
// Root may write whatever the mode says, so as root the tool runs as nobody.
TEST_F(ConfigToolTest, AHiveThatMayNotBeWrittenIsShownButNeverChanged) {
    StoreAsTheApplet();
    const std::string before = HiveBytes(home);
    chmod(home.File("machine.reg").c_str(), 0444);
    chmod(home.Path().c_str(), 0555);
    std::vector<std::string> asNobody;
    if (geteuid() == 0) {
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const ToolRun shown = RunTool(home, {"show"}, "", asNobody);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("PoolThreads = 4"), std::string::npos) << shown.out;
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"set", "PoolThreads=3"}, {"account", "delete", "0"}}) {
        const ToolRun run = RunTool(home, command, "", asNobody);
        EXPECT_EQ(run.status, 4) << command[0] << ": " << run.err;
        EXPECT_NE(run.err.find("error 5, access denied"), std::string::npos) << run.err;
    }
    chmod(home.Path().c_str(), 0700);
    EXPECT_EQ(HiveBytes(home), before);
}

// The account name and password come from standard input and are stored
// scrambled as the applet scrambles them; the password never in clear.
TEST_F(ConfigToolTest, CredentialsFromStandardInputAreStoredScrambled) {
    ASSERT_EQ(RunTool(home, {"set", "--password-stdin", "SmtpAuthPass"}, "relay-pw\n").status, 0);
    ASSERT_EQ(
        RunTool(home,
                {"account", "add", "--name-stdin", "--server", "pop.example.com", "--password"},
                "dora\n")
            .status,
        1);
    const ToolRun added = RunTool(
        home,
        {"account", "add", "--name", "dora", "--server", "pop.example.com", "--password-stdin",
         "--security", "stls", "--login", "apop", "--filter", "*@example.com", "--filter",
         "*@example.org", "--remove-string", ".x", "--mapping", "m"},
        "dora-pw\r\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(HiveBytes(home).find("relay-pw"), std::string::npos);
    EXPECT_EQ(HiveBytes(home).find("dora-pw"), std::string::npos);
    const std::vector<CCollectionEntry> entries = LoadCollectionEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].account, "dora");
    EXPECT_EQ(entries[0].password, "dora-pw");
    EXPECT_EQ(entries[0].popSecurity, 1u);
    EXPECT_EQ(entries[0].loginMethod, 1u);
    EXPECT_EQ(entries[0].filter, (std::vector<std::string>{"*@example.com", "*@example.org"}));
    EXPECT_EQ(entries[0].removeString, ".x");
    EXPECT_EQ(entries[0].mapping, "m");
    EXPECT_EQ(entries[0].routing, DefaultRoutingFields());
    KeyAsRead asRead;
    EXPECT_EQ(LoadSmtpAuthSettings(asRead).password, "relay-pw");
}

// An OAuth 2.0 account takes a token command instead of a password, and
// the SMTP log-in's choice and command are set like any global value.
TEST_F(ConfigToolTest, AnOAuthAccountNeedsATokenCommandAndNoPassword) {
    const ToolRun withoutCommand =
        RunTool(home, {"account", "add", "--name", "ann@example.com", "--server",
                       "outlook.office365.com:995", "--security", "tls", "--login", "oauth2"});
    EXPECT_EQ(withoutCommand.status, 1);
    EXPECT_NE(withoutCommand.err.find("an OAuth 2.0 account needs a name (--name), a token "
                                      "command (--token-command) and a server (--server)"),
              std::string::npos)
        << withoutCommand.err;
    EXPECT_TRUE(LoadCollectionEntries().empty());
    const ToolRun added =
        RunTool(home, {"account", "add", "--name", "ann@example.com", "--server",
                       "outlook.office365.com:995", "--security", "tls", "--login", "oauth2",
                       "--token-command", "gannet-oauth2 token /var/lib/gannet/ann.token"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::vector<CCollectionEntry> entries = LoadCollectionEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].loginMethod, settings::kLoginOAuth2);
    EXPECT_EQ(entries[0].tokenCommand, "gannet-oauth2 token /var/lib/gannet/ann.token");
    ASSERT_EQ(RunTool(home, {"set", "SmtpAuth=on", "SmtpLoginMethod=oauth2",
                             "SmtpTokenCommand=gannet-oauth2 token /var/lib/gannet/smtp.token"})
                  .status,
              0);
    const std::string shown = RunTool(home, {"show"}).out;
    for (const char* line : {"  LoginMethod = oauth2\n",
                             "  TokenCommand = \"gannet-oauth2 token /var/lib/gannet/ann.token\"\n",
                             "SmtpLoginMethod = 1 (oauth2)"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
    KeyAsRead asRead;
    const SmtpAuthSettings smtp = LoadSmtpAuthSettings(asRead);
    EXPECT_EQ(smtp.loginMethod, settings::kSmtpLoginOAuth2);
    EXPECT_EQ(smtp.tokenCommand, "gannet-oauth2 token /var/lib/gannet/smtp.token");
}

// Every command says how it is used, and succeeds at it.
TEST_F(ConfigToolTest, EveryCommandHasHelp) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"show", "--help"},
                                               {"set", "--help"},
                                               {"unset", "--help"},
                                               {"account", "--help"},
                                               {"account", "add", "--help"}}) {
        const ToolRun run = RunTool(home, command);
        EXPECT_EQ(run.status, 0) << command[0];
        EXPECT_EQ(run.out.rfind("Usage: gannet-config", 0), 0u) << run.out;
    }
    EXPECT_EQ(HiveBytes(home), "<none>");
}

// From an empty machine to an account the real collector collects: every
// setting made with gannet-config, the mail taken from Dovecot and handed to
// the SMTP server.
TEST(EndToEndConfigToolTest, AHeadlessSetUpFromNothingCollects) {
    TempHome home;
    Pop3ServerProcess pop(home.File("pop3"), {"ann:ann-pw"});
    SmtpServerProcess smtp(home.File("smtp"));
    const std::string install = home.File("install");
    fs::create_directory(install);
    fs::copy_file(GANNET_BINARY, install + "/gannet");
    const std::string message =
        "From: dora@partner.example.org\r\nTo: ann@example.com\r\nSubject: hi\r\n"
        "Message-Id: <hi@partner.example.org>\r\n\r\nHello.\r\n";
    pop.Drop("ann", "m1", message);

    const ToolRun general =
        RunTool(home, {"set", "SmtpServer=127.0.0.1", "SmtpPort=" + std::to_string(smtp.Port()),
                       "SmtpUseDunAddress=off", "DefaultMailbox=postmaster@example.com"});
    ASSERT_EQ(general.status, 0) << general.err;
    const ToolRun account = RunTool(
        home,
        {"account", "add", "--name", "ann", "--server", "127.0.0.1:" + std::to_string(pop.Port()),
         "--password-stdin", "--leave-days", "0"},
        "ann-pw\n");
    ASSERT_EQ(account.status, 0) << account.err;

    ASSERT_EQ(RunProcess({install + "/gannet"}), 0);
    EXPECT_EQ(smtp.Delivered("ann@example.com"), std::vector<std::string>{message});
    EXPECT_EQ(pop.Count("ann"), 0);
}

}  // namespace
