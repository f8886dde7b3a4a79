/*
 * Builds a load rig for the collector. The constructor starts a POP3 server with one user per
 * account and an SMTP server, and copies the collector into an install directory. It then writes
 * the collector's parameters and one collection key per account, and drops shape.messages messages
 * into every mailbox. Run or Start launches the installed copy; Run also polls it to exit while
 * sampling its open descriptors. CountDeliveries and ExpectEveryMessageDeliveredOnce then match
 * each recipient's SMTP deliveries against the Message-Ids the constructor generated, keyed by
 * account and message number.
 */
#include "tests/support/mail_load.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/registry_store.h"
#include "tests/support/day_log.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

std::string User(int n) {
    return "user" + std::to_string(n);
}

std::string MessageId(int account, int message) {
    return "<load-" + std::to_string(account) + "-" + std::to_string(message) + "@example.org>";
}

// Bodies of different lengths, in lines this SMTP server takes (998 at most).
std::string Body(int message) {
    // Message m gets m % 40 + 1 lines of 70 letters, cycling a to z; message 41 has 2 lines, of
    // a's then b's.
    std::string body;
    for (int line = 0; line <= message % 40; ++line) {
        body += std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    return body;
}

std::string MessageIdOf(const std::string& message) {
    // Takes the text after the first "Message-Id: " (12 characters) up to its CR LF, or empty when
    // there is none.
    std::size_t start = message.find("Message-Id: ");
    std::size_t end = message.find("\r\n", start);
    return start == std::string::npos ? "" : message.substr(start + 12, end - start - 12);
}

int OpenFiles(pid_t process) {
    // Counts the entries of the process's /proc fd directory; errors are ignored, so a process
    // already gone yields 0 or a partial count.
    std::error_code ignored;
    int count = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored);
         it != fs::directory_iterator(); it.increment(ignored)) {
        ++count;
    }
    return count;
}

}  // namespace

MailLoad::MailLoad(const TempHome& home, const MailLoadShape& shape)
    : shape_(shape), install_(home.File("install")) {
    std::vector<std::string> users;
    for (int n = 0; n < shape.accounts; ++n) {
        // Every account has the password pw.
        users.push_back(User(n) + ":pw");
    }
    pop_ = std::make_unique<Pop3ServerProcess>(home.File("pop3"), users);
    smtp_ = std::make_unique<SmtpServerProcess>(home.File("smtp"));
    fs::create_directory(install_);
    // The collector runs from its own copy, and the checks read msgids.dat and log beside it in
    // install_.
    fs::copy_file(GANNET_BINARY, install_ + "/gannet");
    // Account names and passwords are stored scrambled with kCredentialKey.
    Encrypter scrambler(kCredentialKey);
    RegistryKey parameters;
    EXPECT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    parameters.WriteString("SmtpServer", "127.0.0.1");
    parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp_->Port()));
    parameters.WriteDword("SmtpUseDunAddress", 0);
    parameters.WriteDword("PoolThreads", static_cast<std::uint32_t>(shape.workers));
    // Every account in one change of the hive: a thousand accounts written
    // value by value would rewrite the whole file some ten thousand times.
    RegistryKey gannet;
    EXPECT_EQ(gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath), 0);
    const std::string server = "127.0.0.1:" + std::to_string(pop_->Port());
    // The first nonzero code from SetValue ends the edit and is returned, which fails this
    // expectation.
    EXPECT_EQ(platform::RegEditInOneChange(
                  gannet.Handle(),
                  [&](platform::RegEdit& edit) {
                      for (int n = 0; n < shape.accounts; ++n) {
                          const std::string key = "Collection" + std::to_string(n);
                          // Only the first leavingAccounts accounts get LeaveDays 3; all others
                          // get 0.
                          for (const platform::RegValue& value : {
                                   StringValue("Server", server),
                                   StringValue("Account", scrambler.Encrypt(User(n))),
                                   StringValue("Password", scrambler.Encrypt("pw")),
                                   DwordValue("LeaveDays", n < shape.leavingAccounts ? 3 : 0),
                                   StringListValue("Filter", {"*"}),
                                   StringListValue("Routing", {shape.routing}),
                               }) {
                              if (long code = edit.SetValue(key, value)) {
                                  return code;
                              }
                          }
                      }
                      return 0L;
                  }),
              0);
    for (int n = 0; n < shape.accounts; ++n) {
        for (int m = 0; m < shape.messages; ++m) {
            // Each message is stored under the POP3 name m<number> and carries a Message-Id unique
            // to its account.
            pop_->Drop(User(n), "m" + std::to_string(m),
                       "From: sender@example.org\r\nTo: " + User(n) +
                           "@example.com\r\nDelivered-To: " + User(n) +
                           "@example.com\r\nSubject: " + std::to_string(m) +
                           "\r\nMessage-Id: " + MessageId(n, m) + "\r\n\r\n" + Body(m));
        }
    }
}

pid_t MailLoad::Start() const {
    // Not waited for; the caller reaps or kills the returned process.
    return StartProcess({install_ + "/gannet"});
}

MailLoad::Tally MailLoad::CountDeliveries() const {
    Tally tally;
    for (int n = 0; n < shape_.accounts; ++n) {
        std::map<std::string, int> copies;
        for (const std::string& message : smtp_->Delivered(User(n) + "@example.com")) {
            // Counting by Message-Id means a message delivered twice to one recipient counts 2.
            ++copies[MessageIdOf(message)];
        }
        for (int m = 0; m < shape_.messages; ++m) {
            // operator[] yields 0 for an ID never delivered. Counts of 0, 1 and 3 add one missing
            // message and two duplicates.
            const int count = copies[MessageId(n, m)];
            tally.missing += count == 0 ? 1 : 0;
            tally.duplicates += std::max(count - 1, 0);
        }
    }
    return tally;
}

int MailLoad::Run(int openFileLimit) {
    const std::string program = install_ + "/gannet";
    // With a limit, a shell lowers its open-file limit and then execs the collector, so the limit
    // holds for the collector and run is its pid.
    pid_t run =
        openFileLimit == 0
            ? StartProcess({program})
            : StartProcess({"/bin/sh", "-c",
                            "ulimit -n " + std::to_string(openFileLimit) + " && exec \"$0\"",
                            program});
    peakOpenFiles_ = 0;
    int status = 0;
    // Samples every 5 ms until the process exits, so a peak between samples goes unseen.
    while (waitpid(run, &status, WNOHANG) == 0) {
        peakOpenFiles_ = std::max(peakOpenFiles_, OpenFiles(run));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A death by signal maps to 128 plus the signal number; SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void MailLoad::ExpectEveryMessageDeliveredOnce() const {
    std::set<std::string> everyId;
    for (int n = 0; n < shape_.accounts; ++n) {
        std::map<std::string, int> copies;
        for (const std::string& message : smtp_->Delivered(User(n) + "@example.com")) {
            ++copies[MessageIdOf(message)];
        }
        // Checking the count of distinct IDs rules out stray IDs, or an empty one from a message
        // without a Message-Id.
        EXPECT_EQ(copies.size(), static_cast<std::size_t>(shape_.messages)) << User(n);
        for (int m = 0; m < shape_.messages; ++m) {
            EXPECT_EQ(copies[MessageId(n, m)], 1) << MessageId(n, m);
            everyId.insert(MessageId(n, m));
        }
        // Leaving accounts keep all their messages on the server; the others must end up empty.
        EXPECT_EQ(pop_->Count(User(n)), n < shape_.leavingAccounts ? shape_.messages : 0)
            << User(n);
    }
    std::set<std::string> stored;
    for (const std::string& line : SplitCrLfLines(ReadFile(install_ + "/msgids.dat"))) {
        // Each line is taken from after its first space; with no space, npos + 1 is 0 and the
        // whole line is kept.
        stored.insert(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(stored, everyId);
    std::string log;
    for (const auto& file : fs::directory_iterator(install_ + "/log")) {
        log += ReadFile(file.path().string());
    }
    for (const std::string& line : SplitCrLfLines(log)) {
        // The ASSERT stops this helper at the first line the day-log parser rejects.
        ASSERT_TRUE(ParseDayLogLine(line)) << line;
    }
    EXPECT_EQ(log.find(" E "), std::string::npos);
    EXPECT_EQ(log.find(" ! "), std::string::npos);
}
