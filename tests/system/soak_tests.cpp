// The soak: 25 accounts of 200 messages on one Dovecot, eight workers, some
// accounts leaving their mail on the server, three runs of the real
// collector. Every message arrives exactly once; msgids.dat knows them all;
// the day log has no broken line. CI runs it under ThreadSanitizer too.
#include <sys/resource.h>

#include <chrono>
#include <iostream>

#include <gtest/gtest.h>

#include "tests/support/mail_load.h"

namespace {

constexpr int kRuns = 3;

TEST(Soak, ManyAccountsOnManyWorkersDeliverEveryMessageExactlyOnce) {
    TempHome home;
    MailLoad load(home, {25, 200, 5, 8});
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        ASSERT_EQ(load.Run(), 0) << "run " << run;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::cout << "soak: " << kRuns << " runs over " << 25 * 200 << " messages in " << seconds
              << " s; largest child " << static_cast<double>(usage.ru_maxrss) / 1024.0 << " MB\n";
    load.ExpectEveryMessageDeliveredOnce();
}

}  // namespace
