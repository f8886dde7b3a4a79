// The soak: 25 accounts of 200 messages on one Dovecot, eight workers, some
// accounts leaving their mail on the server, three runs of the real
// collector. Every message arrives exactly once; msgids.dat knows them all;
// the day log has no broken line. CI runs it under ThreadSanitizer too.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAccounts = 25;
constexpr int kMessages = 200;
constexpr int kLeavingAccounts = 5;  // accounts 0 to 4 leave their mail for three days
constexpr int kRuns = 3;

std::string User(int n) {
    return "user" + std::to_string(n);
}

std::string MessageId(int account, int message) {
    return "<soak-" + std::to_string(account) + "-" + std::to_string(message) + "@example.org>";
}

// Bodies of different lengths, in lines this SMTP server takes (998 at most).
std::string Body(int message) {
    std::string body;
    // message % 40 + 1 lines of 70 characters each, the letter cycling through 'a' to 'z'; message
    // 45 gives six lines, 'a' to 'f'.
    for (int line = 0; line <= message % 40; ++line) {
        body += std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    return body;
}

std::string MessageIdOf(const std::string& message) {
    // The id is the text after "Message-Id: " (12 characters) up to the CR LF; a message without
    // that header counts under "", which would push copies.size() past kMessages.
    std::size_t start = message.find("Message-Id: ");
    std::size_t end = message.find("\r\n", start);
    return start == std::string::npos ? "" : message.substr(start + 12, end - start - 12);
}

TEST(Soak, ManyAccountsOnManyWorkersDeliverEveryMessageExactlyOnce) {
    TempHome home;
    std::vector<std::string> users;
    for (int n = 0; n < kAccounts; ++n) {
        // Each entry is "user:password", and every account's password is "pw".
        users.push_back(User(n) + ":pw");
    }
    Pop3ServerProcess pop(home.File("pop3"), users);
    SmtpServerProcess smtp(home.File("smtp"));
    const std::string install = home.File("install");
    fs::create_directory(install);
    fs::copy_file(GANNET_BINARY, install + "/gannet");
    Encrypter scrambler(kCredentialKey);
    RegistryKey parameters;
    // SMTP goes to the local server's port with the DUN address off and eight pool threads.
    ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    parameters.WriteString("SmtpServer", "127.0.0.1");
    parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp.Port()));
    parameters.WriteDword("SmtpUseDunAddress", 0);
    parameters.WriteDword("PoolThreads", 8);
    for (int n = 0; n < kAccounts; ++n) {
        RegistryKey account;
        ASSERT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                  0);
        account.WriteString("Server", "127.0.0.1:" + std::to_string(pop.Port()));
        account.WriteString("Account", scrambler.Encrypt(User(n)));
        account.WriteString("Password", scrambler.Encrypt("pw"));
        // Accounts 0 to 4 leave their mail, so runs two and three find all 200 of their messages
        // again and must not deliver them twice.
        account.WriteDword("LeaveDays", n < kLeavingAccounts ? 3 : 0);
        account.WriteStringList("Filter", {"*"});
        account.WriteStringList("Routing", {"To/Cc:"});
        for (int m = 0; m < kMessages; ++m) {
            pop.Drop(User(n), "m" + std::to_string(m),
                     "From: sender@example.org\r\nTo: " + User(n) +
                         "@example.com\r\nSubject: " + std::to_string(m) +
                         "\r\nMessage-Id: " + MessageId(n, m) + "\r\n\r\n" + Body(m));
        }
    }

    auto start = std::chrono::steady_clock::now();
    // Every run must exit with 0, and all three are timed together.
    for (int run = 0; run < kRuns; ++run) {
        ASSERT_EQ(RunProcess({install + "/gannet"}), 0) << "run " << run;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    // RUSAGE_CHILDREN gives the largest resident size among waited-for children; Linux reports
    // ru_maxrss in kilobytes, hence the division by 1024.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::cout << "soak: " << kRuns << " runs over " << kAccounts * kMessages << " messages in "
              << seconds << " s; largest child " << usage.ru_maxrss / 1024.0 << " MB\n";

    std::set<std::string> everyId;
    for (int n = 0; n < kAccounts; ++n) {
        // Copies are counted by Message-Id per recipient: exactly 200 distinct ids, each seen
        // once.
        std::map<std::string, int> copies;
        for (const std::string& message : smtp.Delivered(User(n) + "@example.com")) {
            ++copies[MessageIdOf(message)];
        }
        EXPECT_EQ(copies.size(), static_cast<std::size_t>(kMessages)) << User(n);
        for (int m = 0; m < kMessages; ++m) {
            EXPECT_EQ(copies[MessageId(n, m)], 1) << MessageId(n, m);
            everyId.insert(MessageId(n, m));
        }
        // Leaving accounts still hold all 200 on the server, and the others must be empty.
        EXPECT_EQ(pop.Count(User(n)), n < kLeavingAccounts ? kMessages : 0) << User(n);
    }
    std::set<std::string> stored;
    std::string ids = ReadFile(install + "/msgids.dat");
    for (const std::string& line : SplitCrLfLines(ids)) {
        // Each line's text after its first space is taken as an id; with no space, find gives
        // npos, which plus 1 is 0, so the whole line is taken. The set must equal all 5000 ids.
        stored.insert(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(stored, everyId);
    std::string log;
    for (const auto& file : fs::directory_iterator(install + "/log")) {
        log += ReadFile(file.path().string());
    }
    for (const std::string& line : SplitCrLfLines(log)) {
        // Every line of every day file must parse; a last line without CR LF still has "<no CR
        // LF>" appended.
        ASSERT_TRUE(ParseDayLogLine(line)) << line;
    }
    // " E " is the type letter E after a padded name, but it would also match inside any line's
    // text.
    EXPECT_EQ(log.find(" E "), std::string::npos);
}

}  // namespace
