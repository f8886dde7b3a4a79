// The viewer's ssh mode without a window: the ssh:// addresses it takes and
// refuses, the quoting of remote words, and the connection against a real
// OpenSSH server on loopback (listing, fetching, following only the new
// bytes, a file that shrank, a cancelled transfer, a lost connection and a
// changed host key).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "logviewer/model/day_list.h"
#include "logviewer/model/ssh_connection.h"
#include "logviewer/model/ssh_location.h"
#include "logviewer/model/ssh_process.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"
#include "tests/support/ssh_test_server.h"
#include "tests/support/temp_home.h"

namespace {

using std::chrono::milliseconds;

// The ssh clients this test program runs (the test's sshd is its child too).
std::vector<pid_t> SshClients() {
    std::vector<pid_t> clients;
    // Looks at this test program's own child processes, as ChildrenOf reports them.
    for (pid_t child : ChildrenOf(getpid())) {
        // comm holds the process name followed by a newline, so only processes named exactly ssh
        // count, and the test's sshd does not.
        if (ReadFile("/proc/" + std::to_string(child) + "/comm") == "ssh\n") {
            clients.push_back(child);
        }
    }
    return clients;
}

TEST(ParseSshUrlTest, TakesEveryFormAndRefusesWhatSshCouldMisread) {
    struct Case {
        const char* url;
        bool taken;
        const char* user;
        const char* host;
        int port;
        const char* directory;
    };
    // The directory used when a URL has no path; the cases below assume it.
    const std::string installed = InstalledLogDirectory();
    EXPECT_EQ(installed, "/var/log/gannet");
    // Accepted forms cover user, port, path, bracketed IPv6 and %20 decoding. A trailing slash on
    // a path is dropped, but "/" stays. Refused forms are hosts or users starting with '-', shell
    // characters, spaces, an empty user, a port of 0, above 65535 or not all digits, IPv6 without
    // brackets, brackets around a plain name, and escapes that decode to a newline or are not hex.
    const Case cases[] = {
        {"ssh://mail.example.org", true, "", "mail.example.org", 0, "/var/log/gannet"},
        {"ssh://admin@mail.example.org", true, "admin", "mail.example.org", 0, "/var/log/gannet"},
        {"ssh://admin@mail:2222/srv/logs/", true, "admin", "mail", 2222, "/srv/logs"},
        {"ssh://192.0.2.7:22/", true, "", "192.0.2.7", 22, "/"},
        {"ssh://[::1]", true, "", "::1", 0, "/var/log/gannet"},
        {"ssh://ops@[2001:db8::7]:2200/var/log/x", true, "ops", "2001:db8::7", 2200, "/var/log/x"},
        {"ssh://host/logs%20of%20gannet", true, "", "host", 0, "/logs of gannet"},
        {"ssh://mail-gannet_2.example", true, "", "mail-gannet_2.example", 0, "/var/log/gannet"},
        {"ssh://-oProxyCommand=touch%20x", false, "", "", 0, ""},
        {"ssh://-host", false, "", "", 0, ""},
        {"ssh://-l@host", false, "", "", 0, ""},
        {"ssh://user@-host", false, "", "", 0, ""},
        {"ssh://us;er@host", false, "", "", 0, ""},
        {"ssh://host;rm", false, "", "", 0, ""},
        {"ssh://ho st", false, "", "", 0, ""},
        {"ssh://", false, "", "", 0, ""},
        {"ssh://@host", false, "", "", 0, ""},
        {"ssh://host:0", false, "", "", 0, ""},
        {"ssh://host:65536", false, "", "", 0, ""},
        {"ssh://host:22x", false, "", "", 0, ""},
        {"ssh://host:", false, "", "", 0, ""},
        {"ssh://::1", false, "", "", 0, ""},
        {"ssh://[::1", false, "", "", 0, ""},
        {"ssh://[host]", false, "", "", 0, ""},
        {"ssh://[::1]x", false, "", "", 0, ""},
        {"ssh://host/a%0Ab", false, "", "", 0, ""},
        {"ssh://host/a%zz", false, "", "", 0, ""},
        {"http://host", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const std::optional<SshLocation> location = ParseSshUrl(c.url, &error);
        // ASSERT stops the case before a wrongly taken or refused URL would be read as a location.
        ASSERT_EQ(location.has_value(), c.taken) << error;
        if (!c.taken) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(location->user, c.user);
        EXPECT_EQ(location->host, c.host);
        EXPECT_EQ(location->port, c.port);
        EXPECT_EQ(location->directory, c.directory);
        // Round trip: SshUrl rebuilds a URL that parses back to an equal location.
        EXPECT_EQ(ParseSshUrl(SshUrl(*location)), location) << SshUrl(*location);
    }
}

TEST(ParseSshUrlTest, ArgumentsEndOptionsBeforeTheHost) {
    SshLocation location{"ops", "mail", 2222, "/var/log/gannet"};
    // "--" just before the host ends ssh's option parsing, so no host can be read as an option.
    // BatchMode=yes keeps ssh from ever prompting.
    const std::vector<std::string> arguments = SshConnection::SshArguments(location, "/c", false);
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[arguments.size() - 2], "--");
    EXPECT_EQ(arguments.back(), "mail");
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "BatchMode=yes"), arguments.end());
}

TEST(ShellQuotedTest, EveryWordReachesTheShellAsItStands) {
    for (const std::string word :
         {"plain", "it's", "$(touch trap)", "a b", "`x`", "'", "", "x; rm -rf ~", "\\'\"", "-n"}) {
        SCOPED_TRACE(word);
        // Each quoted word goes through sh -c printf %s. The output must equal the word, so
        // quotes, $( ), backticks, the empty word and a leading '-' all reach the shell unchanged.
        const CapturedRun run = RunCapturing({"/bin/sh", "-c", "printf %s " + ShellQuoted(word)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, word);
    }
}

class SshConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips the fixture's tests when Missing() names something the machine lacks for running
        // an OpenSSH server.
        const std::string missing = SshTestServer::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << "ssh mode not tested: " << missing;
        }
        server = std::make_unique<SshTestServer>();
        ASSERT_TRUE(server->Start()) << server->Log();
        // Points the viewer's ssh client at the test server's client configuration.
        setenv("GANNET_SSH_CONFIG", server->ClientConfig().c_str(), 1);
        // Polls every 100 ms so that following notices new bytes within the tests' short waits.
        SshConnection::pollInterval = milliseconds(100);
        const std::time_t now = std::time(nullptr);
        // Today uses "GN" and yesterday "gn"; the listing must return both prefixes.
        today = DayFileName("GN", now);
        WriteFile(Day(), Line('I', 1, "first") + Line('E', 2, "second"));
        WriteFile(server->Days() + "/" + DayFileName("gn", now - 86400), Line('I', 0, "yesterday"));
        // Names no day file has: never asked for.
        for (const char* name : {"x; rm -rf ~", "passwd", "GNtest.log", "$(touch trap)",
                                 "GN261213.log.bak", "'quoted'"}) {
            WriteFile(server->Days() + "/" + name, "not a day\n");
        }
    }

    // The connection is destroyed before the server it talks to.
    void TearDown() override {
        connection.reset();
        server.reset();
        unsetenv("GANNET_SSH_CONFIG");
    }

    static std::string Line(char type, int second, const std::string& text) {
        return DayLogLineAfterTen("gannet", type, second, text);
    }
    std::string Day() const { return server->Days() + "/" + today; }
    std::string Copy() const { return home.File("copy.log"); }

    // Starts each connection with an empty copy file. Notices are appended under the mutex because
    // the tests read them with Told from their own thread while the connection is running.
    void Connect() {
        WriteFile(Copy(), "");
        connection = std::make_unique<SshConnection>(
            SshLocation{"", "127.0.0.1", server->Port(), server->Days()},
            [this](RemoteNotice notice) {
                std::lock_guard<std::mutex> lock(mutex);
                notices.push_back(notice);
            });
    }

    bool Told(RemoteNotice wanted) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(notices.begin(), notices.end(), wanted) != notices.end();
    }

    // Checks every 10 ms for up to seconds * 100 tries, then returns one last check, so a
    // condition met on the final sleep still counts.
    static bool WaitUntil(const std::function<bool()>& condition, int seconds = 10) {
        for (int i = 0; i < seconds * 100 && !condition(); ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        return condition();
    }

    // The transfer's start and end.
    void Fetch(const std::string& name) {
        connection->RequestTransfer(name, Copy());
        // The first wait covers the start, 10 seconds at most.
        ASSERT_TRUE(connection->WaitTransferDone(milliseconds(10000)));
        ASSERT_TRUE(connection->WaitTransferDone(milliseconds(60000)));
    }

    TempHome home;
    std::unique_ptr<SshTestServer> server;
    std::string today;
    std::mutex mutex;
    std::vector<RemoteNotice> notices;
    std::unique_ptr<SshConnection> connection;
};

TEST_F(SshConnectionTest, ListsOnlyDayFilesFetchesAndFollowsOnlyTheNewBytes) {
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFileListComplete); }))
        << connection->FailureText();
    // Sorted, because the test asserts the set of names, not their order.
    std::vector<std::string> listed = connection->FileList();
    std::sort(listed.begin(), listed.end());
    const std::string yesterday = DayFileName("gn", std::time(nullptr) - 86400);
    EXPECT_EQ(listed, (std::vector<std::string>{today, yesterday}));

    Fetch(today);
    EXPECT_EQ(ReadFile(Copy()), ReadFile(Day()));
    // Received counts exactly the bytes of the fetched file.
    EXPECT_EQ(connection->Received(), ReadFile(Day()).size());

    const std::string later = Line('W', 3, "written later");
    // Appends one line; following must bring the copy level with the day file.
    std::FILE* day = std::fopen(Day().c_str(), "ab");
    std::fputs(later.c_str(), day);
    std::fclose(day);
    ASSERT_TRUE(WaitUntil([this] { return ReadFile(Copy()) == ReadFile(Day()); }));
    // Only the bytes after those fetched were asked for.
    const std::string commands = server->Commands();
    // tail -c +N starts at the Nth byte counting from 1, so N is the size already fetched plus
    // one. For example, 100 bytes fetched gives "tail -c +101".
    const std::size_t firstSize = (Line('I', 1, "first") + Line('E', 2, "second")).size();
    EXPECT_NE(commands.find("tail -c +" + std::to_string(firstSize + 1) + " "), std::string::npos)
        << commands;

    // A day written anew, shorter: read again from its start.
    WriteFile(Day(), Line('I', 4, "anew"));
    ASSERT_TRUE(WaitUntil([this] { return ReadFile(Copy()) == Line('I', 4, "anew"); }))
        << ReadFile(Copy());

    EXPECT_FALSE(Told(RemoteNotice::kFailure)) << connection->FailureText();
    connection.reset();
    // No other name was ever put to the server's shell.
    for (const char* name : {"rm -rf", "passwd", "GNtest", "touch", ".bak", "quoted"}) {
        EXPECT_EQ(server->Commands().find(name), std::string::npos) << name;
    }
    // "$(touch trap)" run by a shell would have left a trap file in one of these places.
    EXPECT_EQ(access((server->Days() + "/trap").c_str(), F_OK), -1);
    EXPECT_EQ(access("trap", F_OK), -1);
}

TEST_F(SshConnectionTest, OneLogInServesEveryCommandAndNothingIsLeftBehind) {
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFileListComplete); }))
        << connection->FailureText();
    Fetch(today);
    std::this_thread::sleep_for(milliseconds(500));  // a few polls
    std::size_t logIns = 0;
    const std::string log = server->Log();
    // Each "Accepted publickey" in the sshd log is one log-in; ++at moves the next search past the
    // match just found.
    for (std::size_t at = 0; (at = log.find("Accepted publickey", at)) != std::string::npos; ++at) {
        ++logIns;
    }
    EXPECT_EQ(logIns, 1u) << log;
    // The control socket's directory is private while it is in use ...
    std::string runtime;
    for (pid_t child : SshClients()) {
        // Arguments in /proc cmdline are separated by NUL, so the ControlPath value runs from
        // after the 12 characters of "ControlPath=" to the next '\0'.
        const std::string commandLine = ReadFile("/proc/" + std::to_string(child) + "/cmdline");
        const std::size_t at = commandLine.find("ControlPath=");
        if (at != std::string::npos) {
            runtime = commandLine.substr(at + 12, commandLine.find('\0', at) - at - 12);
        }
    }
    ASSERT_FALSE(runtime.empty());
    // The directory that holds the control socket.
    runtime = runtime.substr(0, runtime.rfind('/'));
    struct stat info {};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // ... and gone, with every ssh process, once the connection ends.
    connection.reset();
    EXPECT_NE(stat(runtime.c_str(), &info), 0);
    EXPECT_TRUE(SshClients().empty());
}

// The ssh processes anywhere on the machine whose command line holds this.
std::vector<pid_t> SshProcessesWith(const std::string& word) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const std::string process = entry->d_name;
        // Only numeric names in /proc are process ids, and atoi returns 0 for the others.
        if (std::atoi(process.c_str()) > 0 && ReadFile("/proc/" + process + "/comm") == "ssh\n" &&
            ReadFile("/proc/" + process + "/cmdline").find(word) != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::atoi(process.c_str())));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

TEST_F(SshConnectionTest, AViewerKilledOutrightLeavesNoSshBehind) {
    // In cmdline, arguments are NUL-separated, so this matches "-p" and the port as two adjacent
    // arguments, which picks out ssh processes aimed at this server.
    const std::string port = "-p" + std::string(1, '\0') + std::to_string(server->Port());
    // The child acts as the viewer: it connects and waits 30 seconds, long enough to be killed
    // while it is connected.
    const pid_t viewer = fork();
    if (viewer == 0) {
        // What the killed process leaves (its ssh messages) goes with the test.
        setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
        Connect();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
    }
    // Waits until the listing's ls has reached the server, so the connection is up.
    ASSERT_TRUE(WaitUntil([&] { return server->Commands().find("ls") != std::string::npos; }));
    // The master connection, once the listing's ssh has gone.
    EXPECT_TRUE(WaitUntil([&] { return SshProcessesWith(port).size() == 1; }));
    // SIGKILL gives the viewer no chance to run any cleanup of its own.
    kill(viewer, SIGKILL);
    WaitForProcess(viewer);
    // Without that cleanup, the master ssh must still go within 5 seconds.
    EXPECT_TRUE(WaitUntil([&] { return SshProcessesWith(port).empty(); }, 5));
}

TEST_F(SshConnectionTest, ACancelledTransferEndsItsSshAndFollowsNoMore) {
    // Large enough that the transfer is still under way when cancelled.
    const std::string line = Line('I', 5, std::string(200, 'x'));
    // One line repeated to at least 1 MiB, then written 400 times, gives a file of about 400 MiB.
    std::string big;
    while (big.size() < (std::size_t{1} << 20)) {
        big += line;
    }
    {
        std::FILE* day = std::fopen(Day().c_str(), "wb");
        for (int i = 0; i < 400; ++i) {
            std::fwrite(big.data(), 1, big.size(), day);
        }
        std::fclose(day);
    }
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFileListComplete); }));
    connection->RequestTransfer(today, Copy());
    // The first wait returns at the transfer's start, as in Fetch.
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(10000)));
    connection->CancelTransfer();
    ASSERT_TRUE(connection->WaitTransferDone(milliseconds(5000)));
    // Fewer bytes than the file's size: the transfer really was cut short.
    EXPECT_LT(connection->Received(), connection->ExpectedSize());
    // Only the master connection is left: the transfer's ssh has been waited for.
    EXPECT_EQ(SshClients().size(), 1u);
    const std::uint64_t copied = ReadFile(Copy()).size();
    // Several 100 ms polls pass with the copy's size unchanged, so nothing is followed after a
    // cancel.
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(ReadFile(Copy()).size(), copied);
    EXPECT_FALSE(Told(RemoteNotice::kFailure)) << connection->FailureText();
}

TEST_F(SshConnectionTest, ALostConnectionIsToldAndANewOneWorksOnceTheServerIsBack) {
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFileListComplete); }));
    Fetch(today);
    // Killing the server mid-follow must produce a failure notice whose text names the host.
    server->Kill();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFailure); }));
    EXPECT_NE(connection->FailureText().find("127.0.0.1"), std::string::npos)
        << connection->FailureText();
    ASSERT_TRUE(WaitUntil([this] { return connection->Ended(); }));
    EXPECT_TRUE(SshClients().empty());

    // While the server is away, the new connection fails with ssh's words.
    notices.clear();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFailure); }));
    EXPECT_NE(connection->FailureText().find("Connection refused"), std::string::npos)
        << connection->FailureText();

    // A server started again accepts a new connection that lists and fetches as before.
    ASSERT_TRUE(server->Start());
    notices.clear();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFileListComplete); }))
        << connection->FailureText();
    Fetch(today);
    EXPECT_EQ(ReadFile(Copy()), ReadFile(Day()));
}

TEST_F(SshConnectionTest, AChangedHostKeyIsRefusedInOpenSshsOwnWords) {
    // The host key changes before start, so it no longer matches the key the client knows.
    server->ChangeHostKey();
    ASSERT_TRUE(server->Start());
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return Told(RemoteNotice::kFailure); }));
    EXPECT_FALSE(Told(RemoteNotice::kFileListComplete));
    const std::string text = connection->FailureText();
    EXPECT_NE(text.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos) << text;
    EXPECT_NE(text.find("Host key verification failed"), std::string::npos) << text;
    // Nothing reached the server's shell: the client stopped at host-key checking.
    EXPECT_EQ(server->Commands(), "");
}

}  // namespace
