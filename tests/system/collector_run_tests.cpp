// The real collector binary, run end to end in a private installation.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "collector/stores/seen_stores.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/host_description.h"
#include "tests/support/day_log.h"
#include "tests/support/fake_mail_servers.h"
#include "tests/support/process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kVersionLine = "Gannet Version " GANNET_VERSION_TEXT " starting";
const std::string kStars = "**********************";

class CollectorRunTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(install); }

    std::string Install(const std::string& name) {
        std::string program = install + "/" + name;
        fs::copy_file(GANNET_BINARY, program, fs::copy_options::overwrite_existing);
        return program;
    }

    std::string DayLog() { return DayLogsIn(install + "/log"); }

    // Every line as "letter text", after checking the line's layout.
    std::vector<std::string> Entries(const std::string& program = "gannet") {
        std::vector<std::string> entries;
        for (const std::string& line : SplitCrLfLines(DayLog())) {
            std::optional<DayLogLine> parsed = ParseDayLogLine(line);
            EXPECT_TRUE(parsed) << line;
            if (parsed) {
                EXPECT_EQ(parsed->program, program) << line;
                entries.push_back(std::string(1, parsed->letter) + " " + parsed->text);
            }
        }
        return entries;
    }

    // The texts of a run that logs information lines only.
    std::vector<std::string> Texts(const std::string& program = "gannet") {
        std::vector<std::string> texts;
        for (const std::string& entry : Entries(program)) {
            EXPECT_EQ(entry[0], 'I') << entry;
            texts.push_back(entry.substr(2));
        }
        return texts;
    }

    std::string ReadSetting(const std::string& key, const std::string& name) {
        RegistryKey opened;
        std::string value = "<missing>";
        if (opened.Open(platform::kHkeyLocalMachine, key) == 0) {
            opened.ReadString(name, value);
        }
        return value;
    }

    void WriteParameter(const std::string& name, std::uint32_t value) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        ASSERT_EQ(parameters.WriteDword(name, value), 0);
    }

    // Account n with a tickle connection to port (none when 0).
    void WriteTickleAccount(int n, int port, const std::string& message,
                            std::uint32_t enabled = 1) {
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteDword("Enabled", enabled);
        // An account of its own: accounts sharing a store are not collected.
        account.WriteString("Account",
                            Encrypter(kCredentialKey).Encrypt("tickler" + std::to_string(n)));
        if (!popServer) {
            popServer =
                std::make_unique<FakePop3>(std::vector<FakePop3::Message>{}, FakePop3::Faults{}, 3);
        }
        account.WriteString("Server", "127.0.0.1:" + std::to_string(popServer->Port()));
        account.WriteDword("ConnectEnabled", 1);
        account.WriteString("ConnectServer", "127.0.0.1");
        account.WriteString("ConnectMessage", message);
        if (port != 0) {
            account.WriteDword("ConnectPort", static_cast<std::uint32_t>(port));
        }
    }

    // Account n collecting the account (scrambled as the applet stores it)
    // from server, every message to its To and Cc addresses.
    void WriteMailAccount(int n, const std::string& server, const std::string& name = "ann",
                          std::int32_t leaveDays = 0) {
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        Encrypter scrambler(kCredentialKey);
        account.WriteString("Account", scrambler.Encrypt(name));
        account.WriteString("Server", server);
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
        account.WriteDword("LeaveDays", static_cast<std::uint32_t>(leaveDays));
    }

    // Parameters that send the sessions to a local SMTP server.
    void UseSmtpServer(int port) {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(port));
        parameters.WriteDword("SmtpUseDunAddress", 0);
        parameters.WriteDword("Logging", 0x37);
    }

    // A local SMTP server that greets, answers EHLO and QUIT.
    std::unique_ptr<LoopbackPeer> SmtpPeer(int sessions, Transcript& transcript) {
        LoopbackPeer::Options options;
        options.connections = sessions;
        return std::make_unique<LoopbackPeer>(
            Replies({"220 ready", "250 hello", "221 bye"}, transcript), options);
    }

    // Records everything each tickle connection brings.
    std::unique_ptr<LoopbackPeer> TicklePeer(int sessions, Transcript& transcript) {
        LoopbackPeer::Options options;
        options.connections = sessions;
        return std::make_unique<LoopbackPeer>(
            [&transcript](int fd) { transcript.Add(ReceiveAll(fd)); }, options);
    }

    // Starts a run held in its pass by an SMTP server slow to greet (for
    // two sessions), once it is connecting there. Each account tickles first.
    pid_t StartHeldRun(const std::string& program, int accounts = 1) {
        tickle_ = TicklePeer(2, tickles_);
        LoopbackPeer::Script greet = Replies({"220 ready", "250 hello", "221 bye"}, greeted_);
        LoopbackPeer::Options twice;
        twice.connections = 2;
        slowSmtp_ = std::make_unique<LoopbackPeer>(
            [greet](int connection) {
                std::this_thread::sleep_for(milliseconds(1500));
                greet(connection);
            },
            twice);
        UseSmtpServer(slowSmtp_->Port());
        WriteTickleAccount(0, tickle_->Port(), "wake up");
        for (int n = 1; n < accounts; ++n) {
            WriteTickleAccount(n, tickle_->Port(), "wake up " + std::to_string(n));
        }
        pid_t run = StartProcess({program});
        WaitForLogText("Connecting to smtp server");
        return run;
    }

    void WaitForLogText(const std::string& needle) {
        for (int i = 0; i < 1000 && DayLog().find(needle) == std::string::npos; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_NE(DayLog().find(needle), std::string::npos) << needle;
    }

    // The accounts' relay journals in the installation.
    std::vector<std::string> RelayJournals() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(install)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".jnl" && name != "msgids.jnl") {
                names.push_back(name);
            }
        }
        return names;
    }

    TempHome home;
    std::string install = home.File("install");
    std::unique_ptr<FakePop3> popServer;  // an empty mailbox for the accounts that tickle
    Transcript tickles_;
    Transcript greeted_;
    std::unique_ptr<LoopbackPeer> tickle_;
    std::unique_ptr<LoopbackPeer> slowSmtp_;
};

TEST_F(CollectorRunTest, WithoutAccountsTheRunWritesItsFiveLinesAndItsSettings) {
    EXPECT_EQ(RunProcess({Install("gannet")}), 78);  // nothing configured: the settings are missing
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           kVersionLine, "Operating system is " + platform::HostDescription(),
                           "Starting 2 worker threads", "Gannet terminating", kStars}));
    EXPECT_EQ(ReadSetting(kGannetKeyPath, "InstallPath"), install);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), "<missing>");  // no Parameters key

    WriteParameter("Logging", 0x37);
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), GANNET_VERSION_TEXT);
}

TEST_F(CollectorRunTest, TheVersionIsRewrittenOnlyWhenItDiffers) {
    const std::string hive = home.File("machine.reg");
    auto handWritten = [&](const std::string& version) {
        return "REGEDIT4\n\n; kept as long as nothing is rewritten\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet]\n"
               "\"InstallPath\"=\"" +
               install +
               "\"\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\n"
               "\"Version\"=\"" +
               version + "\"\n";
    };
    WriteFile(hive, handWritten(GANNET_VERSION_TEXT));
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(ReadFile(hive), handWritten(GANNET_VERSION_TEXT));

    WriteFile(hive, handWritten("0.9.0"));
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(ReadSetting(kParametersKeyPath, "Version"), GANNET_VERSION_TEXT);
}

// A hand-written hive keeps every line through the collector's first run,
// which adds InstallPath and Version only; a run that would write the same
// values again does not rewrite the file at all.
TEST_F(CollectorRunTest, TheRunKeepsEveryHandWrittenLineAndRewritesNothingTheSecondTime) {
    const std::string hive = home.File("machine.reg");
    const std::string gannet = std::string("[HKEY_LOCAL_MACHINE\\") + kGannetKeyPath;
    WriteFile(hive,
              "REGEDIT4\n"
              "\n"
              "; set up by hand\n" +
                  gannet +
                  "\\Parameters]\n"
                  "\"PopRxTimeout\"=dword: 0000003c\n"
                  "\"Logging\"=dword:00000037\n"
                  "\n"
                  "[HKEY_CURRENT_USER\\Software\\Larchmont Software Ltd\\Gannet]\n"
                  "\"Kept\"=\"yes\"\n");
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    const std::string expected =
        "REGEDIT4\n"
        "\n"
        "; set up by hand\n"
        "\n" +
        gannet + "]\n\"InstallPath\"=\"" + install + "\"\n\n" + gannet +
        "\\Parameters]\n"
        "\"PopRxTimeout\"=dword: 0000003c\n"
        "\"Logging\"=dword:00000037\n"
        "\"Version\"=\"" GANNET_VERSION_TEXT
        "\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Larchmont Software Ltd\\Gannet]\n"
        "\"Kept\"=\"yes\"\n";
    EXPECT_EQ(ReadFile(hive), expected);
    struct stat before {};
    ASSERT_EQ(stat(hive.c_str(), &before), 0);
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    struct stat after {};
    ASSERT_EQ(stat(hive.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFile(hive), expected);
}

// A settings file the store cannot read stops the run with one error line:
// no session, no collection, and the file stays as it was.
TEST_F(CollectorRunTest, SettingsThatCannotBeReadAreLoggedAndNothingIsCollected) {
    WriteTickleAccount(0, 0, "wake up");
    const std::string hive = home.File("machine.reg");
    const std::string text = ReadFile(hive).substr(std::string("REGEDIT4\n").size());
    WriteFile(hive, text);
    EXPECT_EQ(RunProcess({Install("gannet")}), 78);
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{
                  "I " + kVersionLine, "I Operating system is " + platform::HostDescription(),
                  "E Cannot read the settings: " + hive +
                      ", line 2: the file does not begin with \"REGEDIT4\" or \"Windows "
                      "Registry Editor Version 5.00\"; no mailbox is collected",
                  "I Gannet terminating", "I " + kStars}));
    EXPECT_EQ(ReadFile(hive), text);
}

TEST_F(CollectorRunTest, PoolThreadsChoosesTheNumberOfWorkers) {
    const std::vector<std::pair<std::optional<std::uint32_t>, std::string>> cases = {
        {std::nullopt, "Starting 2 worker threads"},
        {0, "Starting 1 worker threads"},
        {25, "Starting 25 worker threads"},
        {4000000000u, "Starting 100 worker threads"},
    };
    for (const auto& [setting, line] : cases) {
        fs::remove_all(install + "/log");
        WriteParameter("Logging", 0x37);
        if (setting) {
            WriteParameter("PoolThreads", *setting);
        }
        EXPECT_EQ(RunProcess({Install("gannet")}), 0);
        std::vector<std::string> entries = Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), "I " + line), entries.end()) << line;
    }
}

TEST_F(CollectorRunTest, UnderAnotherNameTheRunHasNoVersionLinesAndShowsItsName) {
    EXPECT_EQ(RunProcess({Install("gannetcopy")}), 78);  // no Parameters key
    EXPECT_EQ(Texts("gannetcopy"), (std::vector<std::string>{"Starting 2 worker threads",
                                                             "Gannet terminating", kStars}));
    EXPECT_EQ(DayLog().substr(0, 12), "gannetcopyI ");
}

TEST_F(CollectorRunTest, ASecondCopyExitsAtOnceWhileTheFirstRuns) {
    std::string program = Install("gannet");
    pid_t first = StartHeldRun(program);
    kill(first, SIGSTOP);  // holds the first run in the middle of its pass
    std::string before = DayLog();
    EXPECT_EQ(RunProcess({program}), 75);  // another run holds the flag
    EXPECT_EQ(DayLog(), before);
    kill(first, SIGCONT);
    EXPECT_EQ(WaitForProcess(first), 0);
    EXPECT_EQ(Texts().back(), kStars);
}

// Settings saved while a run is in its pass are for the next run: an
// account still waiting for a worker is collected as it stood when the run
// began, so a run never works from a mixture of two saves.
TEST_F(CollectorRunTest, AccountsSavedDuringARunAreForTheNextRun) {
    WriteParameter("PoolThreads", 1);
    pid_t run = StartHeldRun(Install("gannet"), 2);  // account 1 waits behind account 0
    RegistryKey account;
    ASSERT_EQ(
        account.Open(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + "\\Collection1"),
        0);
    ASSERT_EQ(account.WriteString("ConnectMessage", "saved meanwhile"), 0);
    EXPECT_EQ(WaitForProcess(run), 0);
    EXPECT_EQ(tickles_.Lines(), (std::vector<std::string>{"wake up", "wake up 1"}));
}

TEST_F(CollectorRunTest, ACopyStartedAfterAKilledRunRunsNormally) {
    std::string program = Install("gannet");
    pid_t first = StartHeldRun(program);
    kill(first, SIGKILL);
    EXPECT_EQ(WaitForProcess(first), 128 + SIGKILL);
    EXPECT_EQ(RunProcess({program}), 0);
    std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Starting 2 worker threads"), 2);
    EXPECT_EQ(texts.back(), kStars);
}

// Without its guard a run could overlap another and deliver twice.
TEST_F(CollectorRunTest, ARunThatCannotMakeItsGuardDoesNotCollect) {
    Transcript smtp;
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(1, smtp);
    UseSmtpServer(server->Port());
    WriteTickleAccount(0, 0, "wake up");
    WriteFile(home.File("objects"), "a file where the directory should be");
    EXPECT_EQ(RunProcess({Install("gannet")}), 71);
    EXPECT_EQ(server->StopListening(), 0);
    std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 1u) << ::testing::PrintToString(entries);
    EXPECT_EQ(entries[0].substr(0, 15), "! System error ") << entries[0];
}

// A tickled host that never closes holds the session's end until the
// receive time-out; the run must wait for it, not stop the pool under it.
TEST_F(CollectorRunTest, TheRunEndsOnlyOnceEverySessionHasClosedItsConnections) {
    Transcript smtp;
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(1, smtp);
    UseSmtpServer(server->Port());
    WriteParameter("PopRxTimeout", 6);  // past the five seconds the pool is given to stop
    std::atomic<bool> release{false};
    LoopbackPeer silent([&release](int) {
        for (int i = 0; i < 1500 && !release; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    });
    WriteTickleAccount(0, silent.Port(), "wake up");
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    release = true;
    std::vector<std::string> entries = Entries();
    for (const std::string& entry : entries) {
        EXPECT_NE(entry[0], '!') << entry;
    }
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "I " + kStars);
}

// A refused log-in on the SMTP side says so, says goodbye, and the mailbox
// is never contacted.
TEST_F(CollectorRunTest, ARefusedSmtpLogInIsLoggedOnceAndNoMailboxIsTouched) {
    Transcript smtp;
    LoopbackPeer server(Replies({"220 ready", "250 AUTH LOGIN", "535 5.7.8 no", "221 bye"}, smtp));
    UseSmtpServer(server.Port());
    WriteParameter("SmtpAuth", 1);
    WriteParameter("Logging", 0x07);  // errors, warnings and information only
    WriteTickleAccount(0, 0, "wake up");
    EXPECT_EQ(RunProcess({Install("gannet")}), 2);  // its only account failed
    EXPECT_EQ(server.StopListening(), 1);
    EXPECT_EQ(smtp.Lines().back(), "QUIT");
    popServer->Finish();
    EXPECT_EQ(popServer->Commands(), std::vector<std::string>{});
    std::vector<std::string> entries = Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         "E Authentication with smtp server 127.0.0.1 failed: 535 5.7.8 no"),
              1);
}

TEST_F(CollectorRunTest, EachAccountKeyUpToTheFirstGapGetsASessionThatTickles) {
    Transcript tickles, smtp;
    std::unique_ptr<LoopbackPeer> tickle = TicklePeer(3, tickles);
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(3, smtp);
    UseSmtpServer(server->Port());
    for (int n : {0, 1, 3}) {
        WriteTickleAccount(n, tickle->Port(), "wake up " + std::to_string(n) + "\r\nno line end");
    }
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(tickle->StopListening(), 2);
    EXPECT_EQ(server->StopListening(), 2);
    std::vector<std::string> received = tickles.Lines();
    std::sort(received.begin(), received.end());
    // Exactly the stored text: nothing added, nothing read.
    EXPECT_EQ(received,
              (std::vector<std::string>{"wake up 0\r\nno line end", "wake up 1\r\nno line end"}));
    std::vector<std::string> commands = smtp.Lines();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 2);
    std::vector<std::string> texts = Texts();
    std::string connecting =
        "Connecting to smtp server 127.0.0.1:" + std::to_string(server->Port());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), connecting), 2);
}

// The tickle host may be an IPv6 literal, with or without brackets.
TEST_F(CollectorRunTest, ATickleReachesAnIpv6Address) {
    Transcript tickles, smtp;
    LoopbackPeer::Options onlyIpv6;
    onlyIpv6.ipv6Loopback = true;
    onlyIpv6.connections = 2;
    LoopbackPeer tickle([&tickles](int fd) { tickles.Add(ReceiveAll(fd)); }, onlyIpv6);
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(2, smtp);
    UseSmtpServer(server->Port());
    const std::vector<std::string> hosts = {"::1", "[::1]"};
    for (int n = 0; n < 2; ++n) {
        WriteTickleAccount(n, tickle.Port(), "wake up " + hosts[n]);
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteString("ConnectServer", hosts[n]);
    }
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(tickle.StopListening(), 2);
    std::vector<std::string> received = tickles.Lines();
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"wake up ::1", "wake up [::1]"}));
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.find("tickling") != std::string::npos;
                            }),
              0);
}

TEST_F(CollectorRunTest, ADisabledAccountMakesNoConnectionOfAnyKind) {
    Transcript tickles, smtp;
    std::unique_ptr<LoopbackPeer> tickle = TicklePeer(1, tickles);
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(1, smtp);
    UseSmtpServer(server->Port());
    WriteTickleAccount(0, tickle->Port(), "wake up", 0);
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(tickle->StopListening(), 0);
    EXPECT_EQ(server->StopListening(), 0);
    popServer->Finish();
    EXPECT_EQ(popServer->Commands(), std::vector<std::string>{});
    EXPECT_EQ(Texts().size(), 5u);  // the run's own lines only
}

TEST_F(CollectorRunTest, AFailedOrImpossibleTickleWarnsOnceAndTheRunGoesOn) {
    Transcript smtp;
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(2, smtp);
    UseSmtpServer(server->Port());
    int closed = ClosedPort();
    WriteTickleAccount(0, closed, "wake up");
    WriteTickleAccount(1, 0, "wake up");  // no ConnectPort at all
    WriteParameter("PoolThreads", 1);     // one session after the other
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    EXPECT_EQ(server->StopListening(), 2);
    std::string connecting =
        "I Connecting to smtp server 127.0.0.1:" + std::to_string(server->Port());
    std::string pop =
        "I Connecting to pop server 127.0.0.1:" + std::to_string(popServer->Port()) + ", account ";
    std::vector<std::string> entries = Entries();
    std::vector<std::string> expected = {
        "W Socket error 10061 tickling 127.0.0.1 port " + std::to_string(closed),
        connecting,
        pop + "tickler0",
        "I 0 unread messages to collect",
        "W No ConnectPort for tickling 127.0.0.1, tickle skipped",
        connecting,
        pop + "tickler1",
        "I 0 unread messages to collect"};
    ASSERT_GE(entries.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 3, entries.begin() + 11), expected);
}

// Under a task limit the journal's sync gets no thread of its own: the worker
// syncs itself, every message is delivered once and the run ends as usual.
// The limit binds only an account without the privilege to pass it, so the
// run is made under a user id of its own.
TEST_F(CollectorRunTest, WithoutAThreadForTheJournalsSyncTheWorkerSyncsItself) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs to run the collector under another user id";
    }
    std::vector<FakePop3::Message> mailbox;
    for (int m = 1; m <= 3; ++m) {
        mailbox.push_back(
            {"u" + std::to_string(m), "Subject: m" + std::to_string(m) + "\r\n\r\nHi.\r\n"});
    }
    FakePop3 pop(mailbox, {});
    FakeSmtp smtp({});
    UseSmtpServer(smtp.Port());
    WriteParameter("PoolThreads", 1);
    WriteMailAccount(0, "127.0.0.1:" + std::to_string(pop.Port()));
    const std::string program = Install("gannet");
    const std::string user = std::to_string(60000 + getpid() % 5000);
    for (const auto& entry : fs::recursive_directory_iterator(home.Path())) {
        ASSERT_EQ(lchown(entry.path().c_str(), static_cast<uid_t>(std::stoi(user)),
                         static_cast<gid_t>(std::stoi(user))),
                  0);
    }
    ASSERT_EQ(lchown(home.Path().c_str(), static_cast<uid_t>(std::stoi(user)),
                     static_cast<gid_t>(std::stoi(user))),
              0);
    // The run's main thread and one worker; nothing more.
    EXPECT_EQ(RunProcess({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
                          "--clear-groups", "/usr/bin/prlimit", "--nproc=2", program}),
              0);
    pop.Finish();
    smtp.Finish();
    EXPECT_EQ(smtp.Delivered().size(), 3u);
    EXPECT_EQ(pop.Mailbox(), std::vector<std::string>{});
    std::vector<std::string> entries = Entries();
    for (const std::string& entry : entries) {
        EXPECT_TRUE(entry[0] != 'E' && entry[0] != '!') << entry;
    }
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "I Gannet terminating");
    EXPECT_EQ(RelayJournals(), std::vector<std::string>{});
}

// A copy of one message in two mailboxes collected at the same time goes out
// once: the sessions share the run's Message-Ids, and the second waits for
// the outcome of the first one's relay. Both copies are deleted.
TEST_F(CollectorRunTest, ACopyArrivingThroughTwoAccountsInOneRunIsRelayedOnce) {
    const std::string copy =
        "From: dora@partner.example.org\r\nTo: ann@example.com, bob@example.com\r\n"
        "Message-Id: <copy@partner.example.org>\r\nSubject: both\r\n\r\nHi.\r\n";
    FakePop3::Faults slow;
    slow.replyDelayMs = 20;  // so that the two sessions surely overlap
    FakePop3 first({{"a1", copy}}, slow);
    FakePop3 second({{"b1", copy}}, slow);
    FakeSmtp smtp({}, 2);
    UseSmtpServer(smtp.Port());
    WriteParameter("PoolThreads", 2);
    WriteMailAccount(0, "127.0.0.1:" + std::to_string(first.Port()), "ann");
    WriteMailAccount(1, "127.0.0.1:" + std::to_string(second.Port()), "bob");
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    first.Finish();
    second.Finish();
    smtp.Finish();
    EXPECT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_EQ(first.Mailbox(), std::vector<std::string>{});
    EXPECT_EQ(second.Mailbox(), std::vector<std::string>{});
    std::vector<std::string> entries = Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         "I Message <copy@partner.example.org> already processed, skipping"),
              1);
    EXPECT_NE(ReadFile(install + "/msgids.dat").find(" <copy@partner.example.org>\r\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(install + "/msgids.jnl"));
}

// The collector killed while it waits for the reply to its QUIT, which the
// server has applied: the journal stays, and names a message that is gone.
// The server gives its unique id to a new message; the next run relays that
// one and deletes it, instead of taking it for the one relayed.
TEST_F(CollectorRunTest, ARunKilledAtQuitLeavesAJournalThatDeletesNoNewMessage) {
    const std::string relayed =
        "From: dora@partner.example.org\r\nTo: ann@example.com\r\n"
        "Message-Id: <a@partner.example.org>\r\nSubject: A\r\n\r\nHi.\r\n";
    const std::string next =
        "From: dora@partner.example.org\r\nTo: ann@example.com\r\n"
        "Message-Id: <b@partner.example.org>\r\nSubject: B\r\n\r\nHello again.\r\n";
    FakePop3::Faults held;
    held.quitHeldBeforeReply = true;
    auto first = std::make_unique<FakePop3>(std::vector<FakePop3::Message>{{"1", relayed}}, held);
    const int port = first->Port();
    FakeSmtp smtp({}, 2);
    UseSmtpServer(smtp.Port());
    WriteMailAccount(0, "127.0.0.1:" + std::to_string(port));
    const std::string program = Install("gannet");
    pid_t run = StartProcess({program});
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::string> commands = first->Commands();
        if (std::find(commands.begin(), commands.end(), "QUIT") != commands.end()) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    kill(run, SIGKILL);
    WaitForProcess(run);
    first->Finish();
    EXPECT_EQ(first->Mailbox(), std::vector<std::string>{});  // the server deleted it
    EXPECT_EQ(RelayJournals().size(), 1u);
    first.reset();

    FakePop3 second({{"1", next}}, {}, 1, port);
    EXPECT_EQ(RunProcess({program}), 0);
    second.Finish();
    smtp.Finish();
    ASSERT_EQ(smtp.Delivered().size(), 2u);
    EXPECT_NE(smtp.Delivered()[1].data.find("Subject: B"), std::string::npos);
    EXPECT_EQ(second.Mailbox(), std::vector<std::string>{});
    EXPECT_EQ(RelayJournals(), std::vector<std::string>{});
}

// A Server, SmtpServer or SmtpPort that does not name one host and port for
// sure is refused with an error line naming the account and the value, and
// nothing is connected to: not the tickle host, not the SMTP server.
TEST_F(CollectorRunTest, AnInvalidServerValueConnectsToNothingAndSaysWhy) {
    Transcript smtp, tickles;
    std::unique_ptr<LoopbackPeer> server = SmtpPeer(1, smtp);
    std::unique_ptr<LoopbackPeer> tickle = TicklePeer(1, tickles);
    UseSmtpServer(server->Port());
    const std::string wrapped = std::to_string(server->Port() + 65536);
    const std::vector<std::string> servers = {"[::1", "::1:x", "127.0.0.1:" + wrapped, "[]:110"};
    for (std::size_t n = 0; n < servers.size(); ++n) {
        WriteTickleAccount(static_cast<int>(n), tickle->Port(), "wake up");
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteString("Server", servers[n]);
        account.WriteString("Account",
                            Encrypter(kCredentialKey).Encrypt("ann" + std::to_string(n)));
    }
    EXPECT_EQ(RunProcess({Install("gannet")}), 2);
    std::vector<std::string> errors;
    for (const std::string& entry : Entries()) {
        EXPECT_EQ(entry.find("Connecting"), std::string::npos) << entry;
        if (entry[0] == 'E') {
            errors.push_back(entry);
        }
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "E Server value 127.0.0.1:" + wrapped +
                      " is not valid (the port is not a number from 1 to 65535), account ann2 "
                      "not collected",
                  "E Server value ::1:x is not valid (not an IPv6 address (one with a port goes "
                  "in brackets: [address]:port)), account ann1 not collected",
                  "E Server value [::1 is not valid (no closing bracket), account ann0 not "
                  "collected",
                  "E Server value []:110 is not valid (not an IPv6 address in the brackets), "
                  "account ann3 not collected"}));

    // The SMTP server's own settings, for every account alike.
    fs::remove_all(install + "/log");
    RegistryKey account;
    ASSERT_EQ(
        account.Create(platform::kHkeyLocalMachine, std::string(kGannetKeyPath) + "\\Collection0"),
        0);
    account.WriteString("Server", "127.0.0.1:" + std::to_string(popServer->Port()));
    for (int n = 1; n < 4; ++n) {
        RegistryKey other;
        ASSERT_EQ(other.Create(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        other.WriteDword("Enabled", 0);
    }
    RegistryKey parameters;
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    parameters.WriteString("SmtpServer", "127.0.0.1:" + wrapped);
    EXPECT_EQ(RunProcess({Install("gannet")}), 2);
    parameters.WriteString("SmtpServer", "127.0.0.1");
    parameters.WriteDword("SmtpPort", 0);
    EXPECT_EQ(RunProcess({Install("gannet")}), 2);
    std::vector<std::string> entries = Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& entry) { return entry[0] == 'E'; }),
              2);
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "E SmtpServer value 127.0.0.1:" + wrapped +
                            " is not valid (the port is not a number from 1 to 65535), account "
                            "ann0 not collected"),
              entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "E SmtpPort value 0 is not valid (a port is a number from 1 to 65535), "
                        "account ann0 not collected"),
              entries.end());
    EXPECT_EQ(tickle->StopListening(), 0);
    EXPECT_EQ(server->StopListening(), 0);
    EXPECT_TRUE(popServer->Commands().empty());
}

std::vector<FakePop3::Message> TwoMessages(const std::string& subject) {
    std::vector<FakePop3::Message> messages;
    for (const char* id : {"1", "2"}) {  // the same ids on every server, as a maildir's may be
        messages.push_back({id,
                            "From: dora@partner.example.org\r\nTo: ann@example.com\r\n"
                            "Subject: " +
                                subject + id + "\r\n\r\nHi.\r\n"});
    }
    return messages;
}

// One account on one host behind two ports, the mail left on the servers:
// each port has a store (and journal) of its own, so nothing is collected
// twice however the two sessions overlap. The default port keeps the name
// stores have always had.
TEST_F(CollectorRunTest, TheSameAccountOnTwoPortsHasAStoreForEach) {
    FakePop3::Faults slow;
    slow.replyDelayMs = 10;  // the two sessions overlap
    std::vector<std::unique_ptr<FakePop3>> servers;
    for (const char* subject : {"first port ", "second port "}) {
        servers.push_back(std::make_unique<FakePop3>(TwoMessages(subject), slow, 2));
    }
    FakeSmtp smtp({}, 4);
    UseSmtpServer(smtp.Port());
    WriteParameter("PoolThreads", 2);
    for (int n = 0; n < 2; ++n) {
        WriteMailAccount(
            n, "127.0.0.1:" + std::to_string(servers[static_cast<std::size_t>(n)]->Port()), "ann",
            -1);
    }
    const std::string program = Install("gannet");
    EXPECT_EQ(RunProcess({program}), 0);
    EXPECT_EQ(RunProcess({program}), 0);
    for (const auto& server : servers) {
        server->Finish();
        EXPECT_EQ(server->Mailbox().size(), 2u);
        EXPECT_TRUE(fs::exists(UidlStorePath(install, "ann", "127.0.0.1", server->Port())));
    }
    smtp.Finish();
    EXPECT_EQ(smtp.Delivered().size(), 4u);
    EXPECT_EQ(UidlStorePath(install, "ann", "127.0.0.1"), install + "/ann@127.0.0.1.dat");
}

// Two enabled accounts that would still share a store (the same account on
// the same server and port) are both refused before anything is connected;
// another account on that server is collected.
TEST_F(CollectorRunTest, TwoAccountsSharingAStoreAreRefused) {
    FakePop3 pop(TwoMessages("m"), {}, 3);
    FakeSmtp smtp({}, 1);
    UseSmtpServer(smtp.Port());
    const std::string server = "127.0.0.1:" + std::to_string(pop.Port());
    WriteMailAccount(0, server, "ann");
    WriteMailAccount(1, server, "bob");
    WriteMailAccount(2, server, "ann");
    EXPECT_EQ(RunProcess({Install("gannet")}), 1);  // one of two accounts failed
    pop.Finish();
    smtp.Finish();
    const std::vector<std::string> commands = pop.Commands();  // bob's session alone
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER bob"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER ann"), 0);
    EXPECT_EQ(smtp.Delivered().size(), 2u);
    const std::string refused = "E Account ann on pop server " + server + " shares its store " +
                                UidlStorePath(install, "ann", "127.0.0.1", pop.Port()) +
                                " with another account, not collected";
    std::vector<std::string> entries = Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), refused), 2);
}

// A store kept under the account and host alone, from before ports took part
// in the names, is taken over by the one account on that host's other port:
// what was left on the server stays collected.
TEST_F(CollectorRunTest, AnAccountOnAPortOfItsOwnTakesOverItsEarlierStore) {
    FakePop3 pop(TwoMessages("m"), {});
    FakeSmtp smtp({}, 1);
    UseSmtpServer(smtp.Port());
    WriteMailAccount(0, "127.0.0.1:" + std::to_string(pop.Port()), "ann", -1);
    const std::string earlier = install + "/ann@127.0.0.1.dat";
    WriteFile(earlier, "1 " + std::to_string(std::time(nullptr) - 60) + "\r\n");
    EXPECT_EQ(RunProcess({Install("gannet")}), 0);
    pop.Finish();
    smtp.Finish();
    ASSERT_EQ(smtp.Delivered().size(), 1u);
    EXPECT_NE(smtp.Delivered()[0].data.find("Subject: m2"), std::string::npos);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(LoadUidlStore(UidlStorePath(install, "ann", "127.0.0.1", pop.Port())).size(), 2u);
}

}  // namespace
