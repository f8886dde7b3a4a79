// The token command of an OAuth 2.0 log-in: how its command line is split
// into words, and how it is run, read and stopped, with real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "collector/login/token_command.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// Each pair gives a line and the exact words SplitCommandLine must return; a quoted run joins with
// the unquoted text touching it, so a"b c"d is one word, and quotes with nothing between them
// still make an empty word.
TEST(TokenCommandLineTest, QuotesGroupWordsAndBackslashesKeepCharacters) {
    const std::vector<std::pair<std::string, Words>> lines = {
        {"gannet-oauth2 --account ann", {"gannet-oauth2", "--account", "ann"}},
        {"  a \t b  ", {"a", "b"}},
        {R"(helper "two words" 'and three words')", {"helper", "two words", "and three words"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        {R"(a '' b)", {"a", "", "b"}},
        // Inside double quotes a backslash keeps only " and \.
        {R"("say \"hi\" \\ \n")", {R"(say "hi" \ \n)"}},
        // Inside single quotes nothing is special.
        {R"('C:\dir "x"')", {R"(C:\dir "x")"}},
        // Outside quotes a backslash keeps any character.
        {R"(a\ b \'c \\)", {"a b", "'c", "\\"}},
        // No shell: its characters are ordinary.
        {"echo $HOME > out; ls *", {"echo", "$HOME", ">", "out;", "ls", "*"}},
    };
    // ASSERT stops the test at the first line that fails to split, so its reason is printed and
    // *split is never read while empty.
    for (const auto& [line, words] : lines) {
        std::string why;
        const std::optional<Words> split = SplitCommandLine(line, why);
        ASSERT_TRUE(split) << line << ": " << why;
        EXPECT_EQ(*split, words) << line;
    }
    // Each bad line must fail with this exact reason, and RunTokenCommand must report the same
    // text in failure, so a line that cannot be split is refused before any process is started.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "no command line set"},
        {" \t ", "no command line set"},
        {"helper 'open", "unclosed single quote in the command line"},
        {R"(helper "open \")", "unclosed double quote in the command line"},
        {"helper \\", "the command line ends in a backslash"},
    };
    for (const auto& [line, expected] : bad) {
        std::string why;
        EXPECT_FALSE(SplitCommandLine(line, why)) << line;
        EXPECT_EQ(why, expected) << line;
        EXPECT_EQ(RunTokenCommand(line).failure, expected) << line;
    }
}

// The children of this process that have ended and not been reaped.
int Zombies() {
    int zombies = 0;
    // Reads every /proc entry's stat and takes the fields after the last ')', since the command
    // name in parentheses may hold blanks or ')'; for "7 (a) b) Z 42", that gives state Z and
    // parent 42. Entries that are not processes, or that ended meanwhile, fail the getline and are
    // skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        std::sscanf(text.c_str() + text.rfind(')') + 1, " %c %d", &state, &parent);
        zombies += state == 'Z' && parent == getpid() ? 1 : 0;
    }
    return zombies;
}

class TokenCommandTest : public ::testing::Test {
  protected:
    // Every test in this fixture ends by checking that each child the runner started was reaped,
    // including those stopped at the limit.
    void TearDown() override { EXPECT_EQ(Zombies(), 0); }

    static TokenCommandResult Run(const std::string& line,
                                  std::chrono::milliseconds limit = kTokenCommandLimit) {
        return RunTokenCommand(line, limit);
    }

    TempHome home;
};

TEST_F(TokenCommandTest, TheFirstLineOfTheOutputIsTheToken) {
    // The token is the first line with surrounding blanks and the CR before its LF removed; output
    // with no line end still counts as a line.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {R"(printf 'ya29.token\nrefresh stays out\n')", "ya29.token"},
        {R"(printf '  spaced.token \r\n')", "spaced.token"},
        {"printf no-line-end", "no-line-end"},
        // Whatever goes to the standard error does not matter then.
        {R"(sh -c 'echo warming up >&2; echo tok')", "tok"},
        {R"(sh -c "echo \"with quotes\"")", "with quotes"},
    };
    for (const auto& [command, token] : commands) {
        const TokenCommandResult result = Run(command);
        ASSERT_TRUE(result.token) << command << ": " << result.failure;
        EXPECT_EQ(*result.token, token) << command;
    }
}

TEST_F(TokenCommandTest, AFailedCommandSaysHowWithTheFirstLineOfItsErrors) {
    const std::string long_line(500, 'e');
    // The failure names how the command ended, adding the first line of its standard error when
    // there is one.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {R"(sh -c 'echo "refresh token expired" >&2; echo more >&2; exit 3')",
         "exit status 3: refresh token expired"},
        {"sh -c 'echo half-a-token; exit 1'", "exit status 1"},
        {"sh -c 'kill -TERM $$'", "killed by signal 15"},
        {"/nonexistent/gannet-oauth2",
         "cannot start /nonexistent/gannet-oauth2: No such file "
         "or directory"},
        {"true", "no token on the first line of its output"},
        {R"(printf '\ntoken on the second line\n')", "no token on the first line of its output"},
        {"sh -c 'printf \"bad\\001\\033[31m\" >&2; exit 2'", "exit status 2: bad??[31m"},
        {"sh -c 'printf " + long_line + " >&2; exit 4'",
         "exit status 4: " + std::string(200, 'e') + "..."},
    };
    for (const auto& [command, failure] : commands) {
        const TokenCommandResult result = Run(command);
        EXPECT_FALSE(result.token) << command;
        EXPECT_EQ(result.failure, failure) << command;
    }
}

TEST_F(TokenCommandTest, ACommandStillRunningAtTheLimitIsStoppedWithEverythingItStarted) {
    const std::string pids = home.Path() + "/pids";
    const auto start = std::chrono::steady_clock::now();
    // The shell writes its own pid, then the pid of a background sleep, and waits on it; only a
    // stop that reaches the whole process group ends both well before 60 s, which the 5 s check
    // confirms.
    const TokenCommandResult result = Run(
        "sh -c 'echo $$ >" + pids + "; sleep 60 & echo $! >>" + pids + "; echo asking >&2; wait'",
        400ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.token);
    EXPECT_EQ(result.failure, "still running after 400 ms, stopped: asking");
    EXPECT_LT(took, 5s);
    std::ifstream file(pids);
    pid_t shell = 0;
    pid_t sleeper = 0;
    ASSERT_TRUE(file >> shell >> sleeper);
    // The sleeper was the shell's, now init's: gone, or a zombie for init to reap.
    std::this_thread::sleep_for(100ms);
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string text;
    if (std::getline(stat, text)) {
        EXPECT_NE(text.find(") Z"), std::string::npos) << text;
    }
    // A limit of 1000 ms is reported as "1 s", and with nothing on the standard error the message
    // has no ": ..." part.
    EXPECT_EQ(Run("sleep 60", 1000ms).failure, "still running after 1 s, stopped");
}

TEST_F(TokenCommandTest, EndlessOutputIsReadOnlyUpToItsBound) {
    const auto start = std::chrono::steady_clock::now();
    // yes never ends, and head writes one octet past the bound; the 10 s check shows that reading
    // stops at the bound instead of waiting for yes to finish.
    EXPECT_EQ(Run("yes").failure, "more than 65536 octets of output");
    EXPECT_EQ(Run("head -c 65537 /dev/zero").failure, "more than 65536 octets of output");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Exactly the bound is still an answer.
    const TokenCommandResult full = Run("sh -c 'echo tok; head -c 65532 /dev/zero'");
    ASSERT_TRUE(full.token) << full.failure;
    EXPECT_EQ(*full.token, "tok");
    // A flood on the standard error is read and dropped, never blocking it.
    const TokenCommandResult noisy = Run("sh -c 'head -c 3000000 /dev/zero >&2; echo tok'");
    ASSERT_TRUE(noisy.token) << noisy.failure;
    EXPECT_EQ(*noisy.token, "tok");
}

TEST_F(TokenCommandTest, TheCommandGetsNoneOfTheCollectorsFilesAndNoInput) {
    // Descriptors a careless part of the process left inheritable.
    const int file = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 50);
    const int socket = fcntl(::socket(AF_INET, SOCK_STREAM, 0), F_DUPFD, 60);
    ASSERT_GE(file, 50);
    ASSERT_GE(socket, 60);
    const TokenCommandResult listed = Run(R"(sh -c 'ls /proc/self/fd | tr "\n" ,')");
    // Closed right after the run, before any ASSERT can leave the test early.
    close(file);
    close(socket);
    ASSERT_TRUE(listed.token) << listed.failure;
    // ls's own: its input, the pipe to tr, the error pipe and the directory read.
    EXPECT_EQ(*listed.token, "0,1,2,3,");
    const TokenCommandResult input = Run("readlink /proc/self/fd/0");
    ASSERT_TRUE(input.token) << input.failure;
    EXPECT_EQ(*input.token, "/dev/null");
    // A process group of its own, so that a stop reaches all of it.
    const TokenCommandResult group = Run(R"(sh -c 'ps -o pgid= -p $$')");
    ASSERT_TRUE(group.token) << group.failure;
    EXPECT_NE(std::stoi(*group.token), getpgrp());
}

TEST_F(TokenCommandTest, SignalsIgnoredHereAreNotIgnoredByTheCommand) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    // The old disposition is saved and restored right after the run, so ignoring SIGPIPE does not
    // carry over into later tests. An ignored signal stays ignored across exec, so the runner must
    // reset it; the shell then dies of signal 13 and never prints "survived".
    sigaction(SIGPIPE, &ignore, &before);
    const TokenCommandResult result = Run("sh -c 'kill -PIPE $$; echo survived'");
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(result.failure, "killed by signal 13");
}

}  // namespace
