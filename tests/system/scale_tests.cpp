// A thousand accounts in one run, under the usual limit of open files: a
// queued session holds no socket, so only the workers' sockets are open at
// any moment. And a socket the system cannot give is a system error.
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <iostream>

#include <gtest/gtest.h>

#include "collector/pop3/pop_session.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"
#include "tests/support/mail_load.h"

namespace {

TEST(Scale, AThousandAccountsUnderAThousandOpenFilesAreAllCollected) {
    TempHome home;
    MailLoad load(home, {1000, 3, 0, 25});
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(load.Run(1024), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "scale: 1000 accounts in " << seconds << " s, at most " << load.PeakOpenFiles()
              << " open files\n";
    load.ExpectEveryMessageDeliveredOnce();
    EXPECT_LT(load.PeakOpenFiles(), 3 * 25 + 40);  // the workers' sockets and a few files
}

class SessionSocket : public LoggedTest {};

TEST_F(SessionSocket, ASocketTheSystemCannotGiveIsReportedAsASystemError) {
    EventLog log;
    LogFormat(log, kLogInformation, "the day file is open");  // as in a run, before the limit
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest limit that leaves no descriptor free.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::unique_ptr<WinSocket> socket;
    const bool made = PopSession::MakeSocket(socket);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(made);
    EXPECT_EQ(socket, nullptr);
    std::vector<std::string> entries = LogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].substr(0, 23), "! System error 0x2728 a") << entries[1];  // 10024, EMFILE
}

}  // namespace
