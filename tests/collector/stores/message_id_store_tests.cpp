// The run's shared Message-Ids: read once, shared at once, journaled at the
// end of each session, written once at the end of the run.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "collector/stores/message_id_store.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"

namespace {

constexpr std::time_t kNow = 1800000000;
const std::string kYoung = std::to_string(kNow - 100);
const std::string kOld = std::to_string(kNow - 259200);

class MessageIdStoreTest : public LoggedTest {
  protected:
    std::string DataPath() { return MessageIdStorePath(home.Path()); }
    std::string JournalPath() { return MessageIdJournalPath(home.Path()); }
    bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    EventLog log;
};

TEST_F(MessageIdStoreTest, SessionsShareTheIdsAtOnceAndTheFileIsWrittenOnceAtTheEnd) {
    const std::string before = kYoung + " <young@x>\r\n" + kOld + " <old@x>\r\n";
    WriteFile(DataPath(), before);
    MessageIdStore store;
    store.Open(home.Path(), kNow, log);
    EXPECT_TRUE(store.Contains("<young@x>"));
    EXPECT_FALSE(store.Contains("<old@x>"));
    // One session adds an id: another sees it at once.
    EXPECT_TRUE(store.Add("<new@x>", static_cast<std::uint32_t>(kNow)));
    EXPECT_FALSE(store.Add("<new@x>", static_cast<std::uint32_t>(kNow)));
    EXPECT_TRUE(store.Contains("<new@x>"));
    // Its end keeps the id in the journal; the file is not touched.
    EXPECT_TRUE(store.Persist({{"<new@x>", static_cast<std::uint32_t>(kNow)}}, log));
    EXPECT_EQ(ReadFile(JournalPath()), std::to_string(kNow) + " <new@x>\r\n");
    EXPECT_EQ(ReadFile(DataPath()), before);
    store.Close(log);
    EXPECT_EQ(LoadMessageIds(DataPath(), kNow),
              (SeenTable{{"<young@x>", static_cast<std::uint32_t>(kNow - 100)},
                         {"<new@x>", static_cast<std::uint32_t>(kNow)}}));
    EXPECT_EQ(ReadFile(DataPath()).find("<old@x>"), std::string::npos);
    EXPECT_FALSE(Exists(JournalPath()));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{});
}

// A run killed before its final write (or one that could not make it) left
// its new ids in the journal: the next run takes them in and writes the
// compacted file before any session starts.
TEST_F(MessageIdStoreTest, AJournalLeftByAnEarlierRunIsTakenInAndCompactedAtTheStart) {
    WriteFile(DataPath(), kYoung + " <young@x>\r\n");
    WriteFile(JournalPath(), kYoung + " <journaled@x>\r\n" + kOld + " <expired@x>\r\n");
    MessageIdStore store;
    store.Open(home.Path(), kNow, log);
    EXPECT_TRUE(store.Contains("<journaled@x>"));
    EXPECT_FALSE(store.Contains("<expired@x>"));
    EXPECT_FALSE(Exists(JournalPath()));
    EXPECT_EQ(LoadMessageIds(DataPath(), kNow).size(), 2u);
    EXPECT_EQ(store.Size(), 2u);
}

// A copy in a second mailbox waits while the first is relayed: known once
// the first was handled, free to go when the first was given up.
TEST_F(MessageIdStoreTest, ASecondRelayOfAnIdWaitsForTheFirstOnesOutcome) {
    MessageIdStore store;
    for (bool handled : {true, false}) {
        const std::string id = handled ? "<handled@x>" : "<given-up@x>";
        ASSERT_TRUE(store.Reserve(id));
        std::atomic<int> second{-1};
        std::thread copy([&] { second = store.Reserve(id) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(second.load(), -1) << id;  // still waiting
        if (handled) {
            store.Add(id, static_cast<std::uint32_t>(kNow));
        }
        store.EndReservation(id);
        copy.join();
        EXPECT_EQ(second.load(), handled ? 0 : 1) << id;
    }
    // A reservation of an unrelated id never waits.
    MessageIdReservation other;
    EXPECT_TRUE(other.Take(store, "<other@x>"));
}

TEST_F(MessageIdStoreTest, AJournalThatCannotBeWrittenIsReportedOnceAndTheFileStillWritten) {
    std::filesystem::create_directory(JournalPath());  // nothing can be appended to it
    MessageIdStore store;
    store.Open(home.Path(), kNow, log);
    const std::vector<MessageIdStore::Entry> entries = {
        {"<a@x>", static_cast<std::uint32_t>(kNow)}};
    store.Add("<a@x>", static_cast<std::uint32_t>(kNow));
    EXPECT_FALSE(store.Persist(entries, log));
    EXPECT_FALSE(store.Persist(entries, log));
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"E Unable to write " + JournalPath()});
    store.Close(log);
    EXPECT_EQ(LoadMessageIds(DataPath(), kNow).count("<a@x>"), 1u);
}

}  // namespace
